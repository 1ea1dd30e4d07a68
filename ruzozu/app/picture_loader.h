// The drill window's pictures, decoded away from the window's thread.
//
// A picture can take seconds to decode (a big JPEG, a metafile the helper
// draws for its whole time bound), and a block may name many.  Each is
// decoded on a worker thread while the window goes on painting and taking
// keys and clicks, and shown when it is ready.  A block costs what it
// shows:
// - a file asked for again while its decode is waiting or under way, or
//   already decoded in this step, is not decoded again;
// - a file that no target wants any longer by the time the worker comes to
//   it (its slot was given another picture, or cleared) is not decoded;
// - an answer for a target that has since been given another picture, or
//   forgotten (the pictures cleared, the dialog closed, the window gone),
//   is dropped.
// One worker decodes one picture at a time: the image plug-ins are never
// called from two threads at once.
#pragma once

#include <QObject>
#include <QPixmap>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <QImage>

class TPictureLoader : public QObject {
public:
    // How a file becomes a picture; called on the worker thread, one call
    // at a time.  false: the file cannot be shown.
    using TDecode = std::function<bool(const std::string& path, QImage& out)>;
    // What a target is told, on the loader's thread: the picture, or a null
    // one when the file cannot be shown.
    using TReady = std::function<void(int target, const QPixmap& picture)>;

    TPictureLoader(TDecode decode, TReady ready, QObject* parent = nullptr);
    // Stops the worker; a decode under way is finished (or cut short, for a
    // metafile) and its answer dropped.
    ~TPictureLoader() override;
    TPictureLoader(const TPictureLoader&) = delete;
    TPictureLoader& operator=(const TPictureLoader&) = delete;

    // Asks for the picture of the file at path for a target.  The answer
    // comes from the event loop, also for a picture already decoded in this
    // step (not decoded again).
    void Request(int target, const std::string& path);
    // The target wants nothing any more: a pending answer for it is dropped.
    void Forget(int target);
    // A new step: what the last step decoded is no longer kept for reuse.
    void NewStep();
    // Whether some target still waits for its picture.
    bool Waiting() const;
    // The decodes made so far (tests and benchmarks).
    int Decodes() const { return Decodes_.load(); }

private:
    void Work();
    void Finished(const std::string& path, bool ok, QImage image);
    // Gives the decoded picture of path to every target waiting for it.
    void Deliver(const std::string& path);
    bool WantedLocked(const std::string& path) const;

    TDecode Decode_;
    TReady Ready_;
    mutable std::mutex Mutex_;
    std::condition_variable Wake_;
    std::deque<std::string> Queue_;    // files to decode, in the order asked
    std::set<std::string> Pending_;    // queued or under way
    std::map<int, std::string> Wanted_;  // target -> file it waits for
    std::map<std::string, QPixmap> Decoded_;  // this step's pictures (null: cannot be shown)
    std::set<std::string> Posted_;            // decoded ones whose giving is posted
    std::atomic<bool> Stop_{false};
    std::atomic<int> Decodes_{0};
    std::thread Worker_;
};

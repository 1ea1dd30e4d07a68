// The drill window's pictures, decoded away from the window's thread.
//
// A picture can take seconds to decode (a big JPEG, a metafile the helper
// draws for its whole time bound), and a block may name many.  Each is
// decoded on a worker thread while the window goes on painting and taking
// keys and clicks, and shown when it is ready.  A block costs what it
// shows:
// - a file asked for again while its decode is waiting or under way, or
//   decoded in this step and still shown or waited for somewhere, is not
//   decoded again;
// - a decoded picture is kept only while some target shows it or waits
//   for it: a target given another picture lets its last one go, so a
//   block of any number of pictures holds at most one a target and the one
//   being decoded;
// - a picture asked for at a width is scaled on the worker, and only the
//   scaled one is kept;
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
#include <utility>
#include <cstdint>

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

    // Asks for the picture of the file at path for a target, at its own
    // size (width 0) or scaled to width pixels across, the height in
    // proportion (a scaled size beyond the picture budget cannot be shown).
    // The answer comes from the event loop, also for a picture already
    // decoded (not decoded again).
    void Request(int target, const std::string& path, int width = 0);
    // The target wants nothing any more: a pending answer for it is dropped.
    void Forget(int target);
    // A new step: what the last step decoded is no longer kept for reuse.
    void NewStep();
    // Whether some target still waits for its picture.
    bool Waiting() const;
    // The decodes made so far (tests and benchmarks).
    int Decodes() const { return Decodes_.load(); }
    // The decoded pictures kept, and their pixels (tests).
    int Held() const { return int(Decoded_.size()); }
    int64_t HeldPixels() const;

private:
    // A file and the width it is shown at (0: its own).
    using TKey = std::pair<std::string, int>;
    void Work();
    void Finished(const TKey& key, bool ok, QImage image);
    // Gives the decoded picture of key to every target waiting for it.
    void Deliver(const TKey& key);
    bool WantedLocked(const TKey& key) const;
    // Lets a decoded picture go when no target shows it or waits for it.
    void Release(const TKey& key);

    TDecode Decode_;
    TReady Ready_;
    mutable std::mutex Mutex_;
    std::condition_variable Wake_;
    std::deque<TKey> Queue_;      // pictures to decode, in the order asked
    std::set<TKey> Pending_;      // queued or under way
    std::map<int, TKey> Wanted_;  // target -> picture it waits for
    // On the loader's thread only:
    std::map<int, TKey> Shown_;         // target -> picture it was given
    std::map<TKey, QPixmap> Decoded_;   // pictures shown or waited for (null: cannot be shown)
    std::set<TKey> Posted_;             // decoded ones whose giving is posted
    std::atomic<bool> Stop_{false};
    std::atomic<int> Decodes_{0};
    std::thread Worker_;
};

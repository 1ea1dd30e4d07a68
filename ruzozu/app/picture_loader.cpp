#include "picture_loader.h"

#include "metafile.h"

#include <QImage>
#include <QMetaObject>

#include <utility>
#include <vector>

TPictureLoader::TPictureLoader(TDecode decode, TReady ready, QObject* parent)
    : QObject(parent), Decode_(std::move(decode)), Ready_(std::move(ready)) {
    Worker_ = std::thread([this] { Work(); });
}

TPictureLoader::~TPictureLoader() {
    {
        std::lock_guard<std::mutex> lock(Mutex_);
        Stop_ = true;
        Queue_.clear();
        Wanted_.clear();
    }
    Wake_.notify_all();
    if (Worker_.joinable()) Worker_.join();
    // Answers posted but not yet delivered go with this object.
}

bool TPictureLoader::WantedLocked(const std::string& path) const {
    for (const auto& [target, file] : Wanted_)
        if (file == path) return true;
    return false;
}

void TPictureLoader::Request(int target, const std::string& path) {
    if (Decoded_.count(path)) {
        // Decoded in this step already: given from the event loop, so that
        // of many lines asking for one place only the last is shown (and,
        // when a width is asked for, scaled).
        {
            std::lock_guard<std::mutex> lock(Mutex_);
            Wanted_[target] = path;
        }
        if (Posted_.insert(path).second)
            QMetaObject::invokeMethod(this, [this, path] { Posted_.erase(path); Deliver(path); }, Qt::QueuedConnection);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(Mutex_);
        Wanted_[target] = path;
        if (!Pending_.insert(path).second) return;  // waiting or under way already
        Queue_.push_back(path);
    }
    Wake_.notify_one();
}

void TPictureLoader::Deliver(const std::string& path) {
    const auto done = Decoded_.find(path);
    if (done == Decoded_.end()) {
        // A new step let it go meanwhile: decoded again for whoever still
        // waits for it.
        {
            std::lock_guard<std::mutex> lock(Mutex_);
            if (!WantedLocked(path) || !Pending_.insert(path).second) return;
            Queue_.push_back(path);
        }
        Wake_.notify_one();
        return;
    }
    const QPixmap picture = done->second;  // the entry may go while a target is told
    std::vector<int> targets;
    {
        std::lock_guard<std::mutex> lock(Mutex_);
        for (const auto& [target, file] : Wanted_)
            if (file == path) targets.push_back(target);
    }
    for (int target : targets) {
        // Telling a target may show a message and run the event loop, in
        // which the target can be given another picture or forgotten.
        {
            std::lock_guard<std::mutex> lock(Mutex_);
            const auto it = Wanted_.find(target);
            if (it == Wanted_.end() || it->second != path) continue;
            Wanted_.erase(it);
        }
        Ready_(target, picture);
    }
}

void TPictureLoader::Forget(int target) {
    std::lock_guard<std::mutex> lock(Mutex_);
    Wanted_.erase(target);
}

void TPictureLoader::NewStep() { Decoded_.clear(); }

bool TPictureLoader::Waiting() const {
    std::lock_guard<std::mutex> lock(Mutex_);
    return !Wanted_.empty();
}

void TPictureLoader::Work() {
    // A metafile's helper is given up as soon as the loader stops.
    SetMetafileCancel(&Stop_);
    for (;;) {
        std::string path;
        {
            std::unique_lock<std::mutex> lock(Mutex_);
            Wake_.wait(lock, [this] { return Stop_ || !Queue_.empty(); });
            if (Stop_) return;
            path = std::move(Queue_.front());
            Queue_.pop_front();
            // Nobody waits for it any longer: it is not decoded.
            if (!WantedLocked(path)) {
                Pending_.erase(path);
                continue;
            }
        }
        QImage image;
        bool ok = false;
        try {
            ok = Decode_(path, image) && !image.isNull();
        } catch (...) {
            // Whatever a reader raises (memory it could not have, above
            // all) is a picture that cannot be shown; it never leaves the
            // worker.
            ok = false;
            image = QImage();
        }
        ++Decodes_;
        if (Stop_) return;
        QMetaObject::invokeMethod(
            this, [this, path, ok, image = std::move(image)]() mutable { Finished(path, ok, std::move(image)); },
            Qt::QueuedConnection);
    }
}

void TPictureLoader::Finished(const std::string& path, bool ok, QImage image) {
    std::vector<int> targets;
    {
        std::lock_guard<std::mutex> lock(Mutex_);
        Pending_.erase(path);
        for (const auto& [target, file] : Wanted_)
            if (file == path) targets.push_back(target);
    }
    if (targets.empty()) return;  // given up while it was decoded
    // One picture for the step, shared by every target that shows it.
    Decoded_[path] = ok ? QPixmap::fromImage(std::move(image)) : QPixmap();
    Deliver(path);
}

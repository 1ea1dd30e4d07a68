#include "picture_loader.h"

#include "metafile.h"
#include "picture_budget.h"

#include <QImage>
#include <QMetaObject>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The picture at the width it is shown at, the height in proportion; false
// when that size is beyond the picture budget.  The full-size picture goes
// as soon as the scaled one is made.
bool ScaleToWidth(QImage& image, int width) {
    if (width <= 0) return true;
    const int64_t height =
        std::max<int64_t>(1, static_cast<int64_t>(image.height() * (double(width) / image.width()) + 0.5));
    if (!picture_budget::Fits(width, height)) return false;
    const QSize size(width, static_cast<int>(height));
    if (size != image.size()) image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return !image.isNull();
}

}  // namespace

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

bool TPictureLoader::WantedLocked(const TKey& key) const {
    for (const auto& [target, wanted] : Wanted_)
        if (wanted == key) return true;
    return false;
}

void TPictureLoader::Release(const TKey& key) {
    const auto it = Decoded_.find(key);
    if (it == Decoded_.end()) return;
    for (const auto& [target, shown] : Shown_)
        if (shown == key) return;
    {
        std::lock_guard<std::mutex> lock(Mutex_);
        if (WantedLocked(key)) return;
    }
    Decoded_.erase(it);
}

int64_t TPictureLoader::HeldPixels() const {
    int64_t pixels = 0;
    for (const auto& [key, picture] : Decoded_) pixels += int64_t(picture.width()) * picture.height();
    return pixels;
}

void TPictureLoader::Request(int target, const std::string& path, int width) {
    const TKey key(path, std::max(0, width));
    // What the target showed or waited for before is let go (when no other
    // target wants it), once the new picture is noted as wanted.
    TKey before[2];
    int befores = 0;
    if (const auto shown = Shown_.find(target); shown != Shown_.end()) {
        before[befores++] = shown->second;
        Shown_.erase(shown);
    }
    bool decoded = Decoded_.count(key) != 0;
    {
        std::lock_guard<std::mutex> lock(Mutex_);
        if (const auto wanted = Wanted_.find(target); wanted != Wanted_.end()) before[befores++] = wanted->second;
        Wanted_[target] = key;
        if (!decoded && Pending_.insert(key).second) {
            Queue_.push_back(key);
            Wake_.notify_one();
        }
    }
    for (int i = 0; i < befores; ++i)
        if (before[i] != key) Release(before[i]);
    if (decoded) {
        // Decoded already: given from the event loop, so that of many
        // lines asking for one place only the last is shown.
        if (Posted_.insert(key).second)
            QMetaObject::invokeMethod(this, [this, key] { Posted_.erase(key); Deliver(key); }, Qt::QueuedConnection);
    }
}

void TPictureLoader::Deliver(const TKey& key) {
    const auto done = Decoded_.find(key);
    if (done == Decoded_.end()) {
        // Let go meanwhile (a new step): decoded again for whoever still
        // waits for it.
        {
            std::lock_guard<std::mutex> lock(Mutex_);
            if (!WantedLocked(key) || !Pending_.insert(key).second) return;
            Queue_.push_back(key);
        }
        Wake_.notify_one();
        return;
    }
    const QPixmap picture = done->second;  // the entry may go while a target is told
    std::vector<int> targets;
    {
        std::lock_guard<std::mutex> lock(Mutex_);
        for (const auto& [target, wanted] : Wanted_)
            if (wanted == key) targets.push_back(target);
    }
    for (int target : targets) {
        // Telling a target may show a message and run the event loop, in
        // which the target can be given another picture or forgotten.
        {
            std::lock_guard<std::mutex> lock(Mutex_);
            const auto it = Wanted_.find(target);
            if (it == Wanted_.end() || it->second != key) continue;
            Wanted_.erase(it);
        }
        Shown_[target] = key;
        Ready_(target, picture);
    }
}

void TPictureLoader::Forget(int target) {
    TKey before[2];
    int befores = 0;
    if (const auto shown = Shown_.find(target); shown != Shown_.end()) {
        before[befores++] = shown->second;
        Shown_.erase(shown);
    }
    {
        std::lock_guard<std::mutex> lock(Mutex_);
        if (const auto wanted = Wanted_.find(target); wanted != Wanted_.end()) {
            before[befores++] = wanted->second;
            Wanted_.erase(wanted);
        }
    }
    for (int i = 0; i < befores; ++i) Release(before[i]);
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
        TKey key;
        {
            std::unique_lock<std::mutex> lock(Mutex_);
            Wake_.wait(lock, [this] { return Stop_ || !Queue_.empty(); });
            if (Stop_) return;
            key = std::move(Queue_.front());
            Queue_.pop_front();
            // Nobody waits for it any longer: it is not decoded.
            if (!WantedLocked(key)) {
                Pending_.erase(key);
                continue;
            }
        }
        QImage image;
        bool ok = false;
        try {
            ok = Decode_(key.first, image) && !image.isNull() && ScaleToWidth(image, key.second);
        } catch (...) {
            // Whatever a reader raises (memory it could not have, above
            // all) is a picture that cannot be shown; it never leaves the
            // worker.
            ok = false;
        }
        if (!ok) image = QImage();
        ++Decodes_;
        if (Stop_) return;
        QMetaObject::invokeMethod(
            this, [this, key, ok, image = std::move(image)]() mutable { Finished(key, ok, std::move(image)); },
            Qt::QueuedConnection);
    }
}

void TPictureLoader::Finished(const TKey& key, bool ok, QImage image) {
    std::vector<int> targets;
    {
        std::lock_guard<std::mutex> lock(Mutex_);
        Pending_.erase(key);
        for (const auto& [target, wanted] : Wanted_)
            if (wanted == key) targets.push_back(target);
    }
    if (targets.empty()) return;  // given up while it was decoded
    // One picture, shared by every target that shows it.
    Decoded_[key] = ok ? QPixmap::fromImage(std::move(image)) : QPixmap();
    Deliver(key);
}

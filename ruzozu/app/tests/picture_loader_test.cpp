// The picture loader of the drill's window: what it decodes, what it tells
// whom, and what it drops, with a decode that the test holds and lets go.
#include "picture_loader.h"

#include <QtTest>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A decode that waits while the gate is shut, notes every file it decodes
// and gives a 2 x 1 picture (400 x 200 for a name beginning with "wide";
// none for one beginning with "bad"; one beginning with "throw" runs out
// of memory).
struct TGatedDecode {
    std::mutex M;
    std::condition_variable Cv;
    bool Open = true;
    std::vector<std::string> Decoded;
    std::string Running;

    bool Decode(const std::string& path, QImage& out) {
        std::unique_lock<std::mutex> lock(M);
        Running = path;
        Cv.notify_all();
        Cv.wait(lock, [this] { return Open; });
        Running.clear();
        Decoded.push_back(path);
        if (path.rfind("bad", 0) == 0) return false;
        if (path.rfind("throw", 0) == 0) throw std::bad_alloc();
        out = path.rfind("wide", 0) == 0 ? QImage(400, 200, QImage::Format_RGB32) : QImage(2, 1, QImage::Format_RGB32);
        out.fill(Qt::green);
        return true;
    }
    void Shut() {
        std::lock_guard<std::mutex> lock(M);
        Open = false;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(M);
        Open = true;
        Cv.notify_all();
    }
    // Waits until the worker is inside the decode of path.
    bool WaitRunning(const std::string& path) {
        std::unique_lock<std::mutex> lock(M);
        return Cv.wait_for(lock, std::chrono::seconds(20), [&] { return Running == path; });
    }
    std::vector<std::string> Log() {
        std::lock_guard<std::mutex> lock(M);
        return Decoded;
    }
};

struct TTold {
    int Target;
    bool Shown;
    QSize Size;
};

struct TFixture {
    TGatedDecode Gate;
    std::vector<TTold> Told;
    std::unique_ptr<TPictureLoader> Loader = std::make_unique<TPictureLoader>(
        [this](const std::string& path, QImage& out) { return Gate.Decode(path, out); },
        [this](int target, const QPixmap& picture) { Told.push_back({target, !picture.isNull(), picture.size()}); });
    ~TFixture() { Gate.Release(); }
    int TimesTold(int target) const {
        int n = 0;
        for (const TTold& t : Told) n += t.Target == target;
        return n;
    }
};

}  // namespace

class PictureLoaderTest : public QObject {
    Q_OBJECT
private slots:
    void manyAsksForOneFileDecodeItOnce();
    void aPlaceGivenAnotherPictureBeforeItsTurnIsNotDecoded();
    void aForgottenPlaceIsNotTold();
    void decodedOnceAStepAndAgainInTheNext();
    void aFileThatCannotBeShownIsToldAsNone();
    void aPlaceKeepsOnlyThePictureItShows();
    void aPictureGivenUpWhileDecodedIsNotKept();
    void aScaledPictureIsKeptAtItsShownSizeOnly();
};

void PictureLoaderTest::manyAsksForOneFileDecodeItOnce() {
    TFixture f;
    f.Gate.Shut();
    f.Loader->Request(4, "big");
    QVERIFY(f.Gate.WaitRunning("big"));
    for (int i = 0; i < 200; ++i) f.Loader->Request(i < 4 ? 3 - i : 0, "big");
    QVERIFY(f.Loader->Waiting());
    f.Gate.Release();
    QTRY_VERIFY(!f.Loader->Waiting());
    // Each of the five places told once, from the one decode.
    for (int target = 0; target < 5; ++target) QCOMPARE(f.TimesTold(target), 1);
    QCOMPARE(f.Told.size(), size_t(5));
    QCOMPARE(f.Gate.Log(), std::vector<std::string>({"big"}));
    QCOMPARE(f.Loader->Decodes(), 1);
}

void PictureLoaderTest::aPlaceGivenAnotherPictureBeforeItsTurnIsNotDecoded() {
    TFixture f;
    f.Gate.Shut();
    f.Loader->Request(4, "first");
    QVERIFY(f.Gate.WaitRunning("first"));
    // While the first is decoded, place 0 is asked for a picture, then for
    // another: the one it no longer wants is never decoded.
    f.Loader->Request(0, "second");
    f.Loader->Request(0, "third");
    f.Gate.Release();
    QTRY_VERIFY(!f.Loader->Waiting());
    QCOMPARE(f.Gate.Log(), std::vector<std::string>({"first", "third"}));
    QCOMPARE(f.TimesTold(4), 1);
    QCOMPARE(f.TimesTold(0), 1);
}

void PictureLoaderTest::aForgottenPlaceIsNotTold() {
    TFixture f;
    f.Gate.Shut();
    f.Loader->Request(2, "slow");
    QVERIFY(f.Gate.WaitRunning("slow"));
    f.Loader->Forget(2);  // the pictures cleared while it was decoded
    f.Loader->Request(1, "next");
    f.Gate.Release();
    QTRY_COMPARE(f.TimesTold(1), 1);
    QCOMPARE(f.TimesTold(2), 0);
    QCOMPARE(f.Gate.Log(), std::vector<std::string>({"slow", "next"}));
    // The dialog's place, forgotten before its picture's turn: not decoded.
    f.Gate.Shut();
    f.Loader->Request(4, "hold");
    QVERIFY(f.Gate.WaitRunning("hold"));
    f.Loader->Request(-1, "dialog");
    f.Loader->Forget(-1);
    f.Gate.Release();
    QTRY_VERIFY(!f.Loader->Waiting());
    QTRY_COMPARE(f.TimesTold(4), 1);
    QCOMPARE(f.TimesTold(-1), 0);
    QCOMPARE(f.Gate.Log(), std::vector<std::string>({"slow", "next", "hold"}));
}

void PictureLoaderTest::decodedOnceAStepAndAgainInTheNext() {
    TFixture f;
    f.Loader->Request(4, "pic");
    QTRY_COMPARE(f.TimesTold(4), 1);
    // Asked again in the same step: given without a decode, from the event
    // loop (not before the ask returns).
    f.Loader->Request(3, "pic");
    QCOMPARE(f.TimesTold(3), 0);
    QTRY_COMPARE(f.TimesTold(3), 1);
    QCOMPARE(f.Loader->Decodes(), 1);
    // A new step keeps nothing: the file is decoded again.
    f.Loader->NewStep();
    f.Loader->Request(2, "pic");
    QTRY_COMPARE(f.TimesTold(2), 1);
    QCOMPARE(f.Loader->Decodes(), 2);
    // A new step between an ask and its answer: decoded again for it.
    f.Loader->Request(1, "pic");
    f.Loader->NewStep();
    QTRY_COMPARE(f.TimesTold(1), 1);
    QCOMPARE(f.Loader->Decodes(), 3);
}

void PictureLoaderTest::aFileThatCannotBeShownIsToldAsNone() {
    TFixture f;
    f.Loader->Request(4, "bad.bmp");
    f.Loader->Request(3, "bad.bmp");
    QTRY_COMPARE(f.Told.size(), size_t(2));
    QVERIFY(!f.Told[0].Shown && !f.Told[1].Shown);
    QCOMPARE(f.Loader->Decodes(), 1);
    // A reader that raises is a picture that cannot be shown, and the
    // worker goes on.
    f.Loader->Request(2, "throw.jpg");
    f.Loader->Request(1, "good.jpg");
    QTRY_COMPARE(f.Told.size(), size_t(4));
    QCOMPARE(f.TimesTold(2), 1);
    QVERIFY(!f.Told[2].Shown && f.Told[3].Shown);
}

void PictureLoaderTest::aPlaceKeepsOnlyThePictureItShows() {
    TFixture f;
    f.Loader->Request(1, "kept");
    QTRY_COMPARE(f.TimesTold(1), 1);
    // A block of many pictures through one place, each shown before the
    // next is asked for (a message box between them): what the place no
    // longer shows is let go, whatever the count.
    for (int i = 0; i < 60; ++i) {
        f.Loader->Request(0, "line" + std::to_string(i));
        QTRY_COMPARE(f.TimesTold(0), i + 1);
        QVERIFY2(f.Loader->Held() <= 2, qPrintable(QString::number(f.Loader->Held())));
    }
    QCOMPARE(f.Loader->Decodes(), 61);
    // What another place still shows is given again without a decode.
    f.Loader->Request(0, "kept");
    QTRY_COMPARE(f.TimesTold(0), 61);
    QCOMPARE(f.Loader->Decodes(), 61);
    QCOMPARE(f.Loader->Held(), 1);
    // Both places cleared: nothing is kept.
    f.Loader->Forget(0);
    QCOMPARE(f.Loader->Held(), 1);
    f.Loader->Forget(1);
    QCOMPARE(f.Loader->Held(), 0);
}

void PictureLoaderTest::aPictureGivenUpWhileDecodedIsNotKept() {
    TFixture f;
    f.Gate.Shut();
    f.Loader->Request(2, "slow");
    QVERIFY(f.Gate.WaitRunning("slow"));
    f.Loader->Forget(2);
    f.Gate.Release();
    // Answers come in order: once the next one is told, the first one's
    // has come and gone.
    f.Loader->Request(1, "next");
    QTRY_COMPARE(f.TimesTold(1), 1);
    QCOMPARE(f.Loader->Decodes(), 2);
    QCOMPARE(f.Loader->Held(), 1);
    QCOMPARE(f.Loader->HeldPixels(), int64_t(2));
}

void PictureLoaderTest::aScaledPictureIsKeptAtItsShownSizeOnly() {
    TFixture f;
    f.Loader->Request(0, "wide", 100);
    QTRY_COMPARE(f.TimesTold(0), 1);
    QCOMPARE(f.Told.back().Size, QSize(100, 50));
    // Only the scaled picture is kept, not the 400 x 200 it was made from.
    QCOMPARE(f.Loader->HeldPixels(), int64_t(100 * 50));
    // The same file at its own size is a picture of its own.
    f.Loader->Request(1, "wide");
    QTRY_COMPARE(f.TimesTold(1), 1);
    QCOMPARE(f.Told.back().Size, QSize(400, 200));
    QCOMPARE(f.Loader->Decodes(), 2);
    // A width whose height in proportion is beyond the picture budget
    // cannot be shown, and no buffer of that size is made.
    f.Loader->Request(2, "wide", 30000);
    QTRY_COMPARE(f.TimesTold(2), 1);
    QVERIFY(!f.Told.back().Shown);
}

QTEST_MAIN(PictureLoaderTest)
#include "picture_loader_test.moc"

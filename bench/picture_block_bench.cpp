// A block of many picture lines in the drill's window, beside its floor.
//
// A problem whose one question holds 200 lines "jpg big 0 0", naming one
// JPEG of 4096 x 4096 (the largest the picture budget allows): opened in
// the real window (offscreen), each run lasts until every picture the
// block shows is on its slot.  The floor is one decode of the same file
// through the picture registry, measured in the same run: a block costs
// what it shows, one decode, however many lines name the picture.  Beside
// the time each run gives the decodes made and the longest the window's
// thread was held (the opening itself, and the turns of its event loop
// while the picture was being made).  Run by hand:
// build/bin/picture_block_bench.
#include "SPIBmp.h"
#include "grainy_picture.h"
#include "main.h"
#include "picture_loader.h"
#include "qt_bench_main.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <string>

namespace {

const int kSide = 4096;
const int kLines = 200;

struct TBlock {
    QTemporaryDir Dir;
    std::string Folder, Jpeg, Problem;
    std::unique_ptr<TForm1> Form;
    TBlock() {
        Folder = Dir.path().toStdString() + "/";
        Jpeg = Folder + "big.jpg";
        const QImage img = GrainyPicture(kSide, false);
        img.save(QString::fromStdString(Jpeg), "JPG", 90);
        std::string text = "a\r\n";
        for (int i = 0; i < kLines; ++i) text += "jpg big 0 0\r\n";
        text += "/\r\n";
        Problem = Folder + "block.qzb";
        FILE* f = std::fopen(Problem.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        TForm1::ShowSplash = false;
        Form = std::make_unique<TForm1>(Folder, QStringList());
        Form->ConfirmClose = false;
    }
};

TBlock& Block() {
    static TBlock block;
    return block;
}

void BlockOfManyLinesOfOneBigJpeg(benchmark::State& state) {
    TBlock& b = Block();
    TForm1& f = *b.Form;
    int64_t decodes = 0, runs = 0, longestHeldMs = 0;
    for (auto _ : state) {
        const int before = f.Pictures().Decodes();
        QElapsedTimer held;
        held.start();
        f.Engine().LoadProblemFile(b.Problem);
        longestHeldMs = std::max<int64_t>(longestHeldMs, held.elapsed());
        while (f.Pictures().Waiting()) {
            held.restart();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            longestHeldMs = std::max<int64_t>(longestHeldMs, held.elapsed());
        }
        decodes += f.Pictures().Decodes() - before;
        ++runs;
    }
    state.counters["decodes"] = benchmark::Counter(double(decodes) / double(std::max<int64_t>(runs, 1)));
    state.counters["longest_held_ms"] = double(longestHeldMs);
}
BENCHMARK(BlockOfManyLinesOfOneBigJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same picture decoded once.
void FloorOneDecode(benchmark::State& state) {
    TBlock& b = Block();
    for (auto _ : state) {
        QImage img;
        TPictureRegistry::Instance().LoadPictureFile(b.Jpeg, img);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(FloorOneDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("RUZOZU_QUIET_MEDIA", "1");
    return RunQtBenchmarks(argc, argv, [] { Block(); });
}

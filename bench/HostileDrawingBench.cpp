// Pictures, text and painting that once cost without bound, each drawn by the page tools as
// a process of its own (tess-render at 800 px, svg2png at the picture's size): CPU time and
// peak memory of the hostile input against an ordinary input of the same kind in the same run
// (x_plain). With ORV_HOSTILE_DRAWING_BEFORE naming a folder that holds an earlier build's
// tess-render and svg2png, those draw the same inputs too (before_s, before_MB).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/BenchApplication.h"
#include "tests/html/HostilePages.h"
#include "tests/support/BuildPaths.h"
#include "tests/view/HostileInputs.h"
#include "tests/view/ToolProcess.h"

namespace {

namespace ts = orv::tesselo::test;

struct TInput {
  const char* Name;
  std::string Hostile;  // file names in the input folder
  std::string Plain;
};

// The folder the inputs are written to once, removed when the program ends.
const std::filesystem::path& Folder() {
  static struct TFolder {
    std::filesystem::path Path =
        std::filesystem::temp_directory_path() / ("orv-hostile-drawing-" + std::to_string(getpid()));
    TFolder() { std::filesystem::create_directories(Path); }
    ~TFolder() { std::filesystem::remove_all(Path); }
  } folder;
  return folder.Path;
}

std::string Write(const std::string& Name, const std::string& Text) {
  std::ofstream(Folder() / Name, std::ios::binary) << Text;
  return Name;
}

std::string ImagePage(const std::string& File) {
  return "<body style='margin:0'><img src='" + File + "' width=100 height=100>";
}

const std::vector<TInput>& Inputs() {
  static const std::vector<TInput> inputs = [] {
    orv::bench::EnsureOffscreenApplication<QGuiApplication>("HostileDrawingBench");
    std::vector<TInput> in;
    in.push_back({"many-pictures-page", Write("many.html", orv::test::ManyLargePictures(10, false)),
                  Write("one.html", orv::test::ManyLargePictures(1, false))});
    in.push_back({"many-pictures-svg", Write("many.svg", orv::test::ManyLargePictures(10, true)),
                  Write("one.svg", orv::test::ManyLargePictures(1, true))});
    in.push_back({"many-element-svg-images", Write("entities.html", orv::test::ManyElementSvgImagesPage(4)),
                  Write("entity.html", orv::test::ManyElementSvgImagesPage(1))});
    Write("large.gif", orv::test::TinyLargeGif(8192));
    Write("small.gif", orv::test::TinyLargeGif(64));
    in.push_back(
        {"largest-gif", Write("gif.html", ImagePage("large.gif")), Write("small-gif.html", ImagePage("small.gif"))});
    std::filesystem::copy_file(orv::build::SourcePath("tests/html/webp/largest.webp"), Folder() / "large.webp");
    std::filesystem::copy_file(orv::build::SourcePath("tests/html/webp/tiny.webp"), Folder() / "small.webp");
    in.push_back({"largest-webp", Write("webp.html", ImagePage("large.webp")),
                  Write("small-webp.html", ImagePage("small.webp"))});
    (void)orv::test::WriteOneColourPng((Folder() / "large.png").string(), 8192);
    (void)orv::test::WriteOneColourPng((Folder() / "small.png").string(), 64);
    in.push_back(
        {"largest-png", Write("png.html", ImagePage("large.png")), Write("small-png.html", ImagePage("small.png"))});
    {
      QImage colour(8192, 8192, QImage::Format_RGB32);
      colour.fill(QColor(30, 120, 200));
      Write("large.jpg", orv::test::EncodePicture(colour, "jpeg", true).toStdString());
      Write("small.jpg", orv::test::EncodePicture(colour.copy(0, 0, 64, 64), "jpeg", true).toStdString());
    }
    in.push_back({"largest-progressive-jpeg", Write("jpg.html", ImagePage("large.jpg")),
                  Write("small-jpg.html", ImagePage("small.jpg"))});
    {
      QImage grey(8192, 8192, QImage::Format_Grayscale8);
      grey.fill(128);
      Write("scans.jpg", orv::test::JpegOfScans(grey, 2000));
      Write("six-scans.jpg", orv::test::EncodePicture(grey, "jpeg", true).toStdString());
    }
    in.push_back({"jpeg-of-2000-scans", Write("scans.html", ImagePage("scans.jpg")),
                  Write("six-scans.html", ImagePage("six-scans.jpg"))});
    in.push_back({"long-word-page", Write("word.html", orv::test::LongWordPage(100'000)),
                  Write("short-word.html", orv::test::LongWordPage(3))});
    in.push_back({"long-word-svg", Write("word.svg", orv::test::LongWordPicture(100'000)),
                  Write("short-word.svg", orv::test::LongWordPicture(3))});
    in.push_back({"long-generated-words", Write("generated.html", orv::test::LongGeneratedWordsPage(50'000)),
                  Write("short-generated.html", orv::test::LongGeneratedWordsPage(50))});
    in.push_back({"full-view-opacity-boxes", Write("boxes.html", ts::TesseloOpacityBoxesPage(80'000, "100%")),
                  Write("small-boxes.html", ts::TesseloOpacityBoxesPage(80'000, "1px"))});
    const std::string rects = Write("rects.svg", ts::TesseloSvgSmallRectsPicture(10'000));
    in.push_back({"large-glyphs-svg", Write("glyphs.svg", ts::TesseloSvgLargeGlyphsPicture(6000)), rects});
    in.push_back({"far-stroked-arcs", Write("arcs.svg", ts::TesseloSvgFarStrokedArcsPicture(200'000, false)), rects});
    in.push_back({"far-dashed-arcs", Write("dashed.svg", ts::TesseloSvgFarStrokedArcsPicture(200'000, true)), rects});
    const std::string tall = Write("tall.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='800' height='16000'/>");
    in.push_back({"zigzag-arcs-tall", Write("zigzag.svg", orv::test::ZigzagArcsPicture(32'000, 1, 800, 16'000)), tall});
    {
      std::ifstream seed(orv::build::SourcePath("fuzz/corpus/TesseloSvg/hostile-clip-layers-tall.svg"), std::ios::binary);
      in.push_back({"clip-layers-tall",
                    Write("clip.svg", std::string(std::istreambuf_iterator<char>(seed), std::istreambuf_iterator<char>())),
                    tall});
    }
    // A tool starts as a copy of this process, whose largest resident set it inherits: the
    // pictures made above are handed back to the system, or every tool would seem to take
    // what they took.
    malloc_trim(0);
    return in;
  }();
  return inputs;
}

// Draws File of the input folder with the tool of Folder (empty: this build's).
orv::test::TToolRun Draw(const std::string& File, const char* Folder) {
  const bool picture = File.ends_with(".svg");
  const std::string tool = picture ? "svg2png" : "tess-render";
  const std::string program = Folder ? std::string(Folder) + "/" + tool : orv::build::TargetFile(tool);
  const std::string in = (::Folder() / File).string();
  const std::string out = in + ".png";
  return orv::test::RunProgram(program,
                               picture ? std::vector<std::string>{in, out} : std::vector<std::string>{in, "800", out});
}

void BM_HostileDrawing(benchmark::State& State) {
  const TInput& input = Inputs()[size_t(State.range(0))];
  State.SetLabel(input.Name);
  const char* before = std::getenv("ORV_HOSTILE_DRAWING_BEFORE");
  double seconds = 0, plainSeconds = 0;
  long peak = 0;
  for (auto _ : State) {
    const orv::test::TToolRun plain = Draw(input.Plain, nullptr);
    const orv::test::TToolRun run = Draw(input.Hostile, nullptr);
    if (run.ExitCode != 0 || plain.ExitCode != 0) State.SkipWithError("the tool failed");
    State.SetIterationTime(run.CpuSeconds);
    seconds += run.CpuSeconds;
    plainSeconds += plain.CpuSeconds;
    peak = std::max(peak, run.PeakKb);
  }
  State.counters["peak_MB"] = double(peak) / 1024;
  State.counters["x_plain"] = seconds / std::max(plainSeconds, 1e-9);
  if (before) {
    const orv::test::TToolRun old = Draw(input.Hostile, before);
    State.counters["before_s"] = old.CpuSeconds;
    State.counters["before_MB"] = double(old.PeakKb) / 1024;
  }
}

BENCHMARK(BM_HostileDrawing)->DenseRange(0, 16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

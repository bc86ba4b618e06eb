/*
 * Drives the window application with scripted input on a headless window system and checks the
 * screen, the boxes, the title, the image file and the exit code. A test queues inputs, with Then
 * steps between them that look at the state reached so far, and the script plays once the
 * application is started. A key or a tap starts the load and render; a key after a finished render
 * brings the thanks and ends the run. Images go to the working directory, so tests that finish a
 * render first move into a fresh one.
 */
#include "app/window_app.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "core/fatal.h"
#include "platform/headless_window_system.h"
#include "support/test_support.h"

namespace veltra {
namespace {

using testing::TempDir;

const std::string kCamera = "camera { position <0 -5 0> look_at <0 0 0> }\n";
// A small image, so that its overlap with the 240 x 320 screen has edges on both sides.
const std::string kSettings =
    "settings { resolution 40 30 background 0.2 0.4 0.6 output_type \"ppm\" output_name \"out\" "
    "}\n";
const std::string kSurface = "surface { color 1 0 0 }\n";
const std::string kSphere = "sphere { center <0 0 0> radius 1 }\n";
// It has no light, so the sphere comes out black against the background. Tests that need a load to
// fail leave out one of these blocks.
const std::string kCompleteScene = kCamera + kSettings + kSurface + kSphere;
// A COLORREF keeps red in its lowest byte: 0.2, 0.4 and 0.6 of 255 are 51, 102 and 153, which
// gives 0x996633. The shifts bind tighter than the bars, so no brackets are needed.
constexpr COLORREF kBackground = 51 | 102 << 8 | 153 << 16;  // 0.2 0.4 0.6 as bytes

// Runs the test inside a fresh directory, since the render writes its image to the working one.
class InTempDirectory {
 public:
  InTempDirectory() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
  }
  // The old working directory is put back in the body, before the members are destroyed, so the
  // process has left dir_ by the time it goes.
  ~InTempDirectory() { std::filesystem::current_path(previous_); }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::filesystem::path previous_;
};

// One run of the window application on the headless system, its scripts in memory.
struct HeadlessRun {
  // Members are built in the order they are declared, not in the order of this list. The system
  // needs the path of scope, and the app is handed system, console and files, so scope must stay
  // first and app last.
  HeadlessRun()
      : system(scope.path()), app(system, console, files, ResolveOptions(CommandLine{})) {}
  // The result is the application's exit code, or -1 when the script runs out of input while the
  // window is still open.
  int Run() { return AppMain(app, nullptr, "", SW_SHOW); }
  Window* window() { return system.first_window(); }

  TempDir scope;
  HeadlessWindowSystem system;
  Console console = Console::Capturing();
  MemorySources files;
  WindowApp app;
};

int CountColor(const Bitmap& bitmap, COLORREF color) {
  int count = 0;
  // Each comparison adds 0 or 1 to the count.
  for (COLORREF pixel : bitmap.pixels) count += pixel == color;
  return count;
}

// The screen as the prompt leaves it: white with one line of black text in the middle.
void ExpectPrompt(const Bitmap& screen) {
  const int black = CountColor(screen, kBlack);
  EXPECT_GT(black, 50) << "no text on the screen";
  // Black and white together must make up all 76800 pixels, so a single pixel of another colour,
  // such as a smoothed edge of a letter, fails the check.
  EXPECT_EQ(black + CountColor(screen, kWhite), 240 * 320) << "only black text on white";
  EXPECT_EQ(screen.at(105, 156), kBlack) << "text across the middle";  // top of the "k" of "key"
  // The column near the left edge stays white even at the height of the text, since the centred
  // line does not reach that far.
  for (int y : {0, 100, 150, 170, 319}) EXPECT_EQ(screen.at(5, y), kWhite) << y;
}

TEST(WindowApp, ShowsThePromptCentredUntilTheFirstKey) {
  HeadlessRun run;
  EXPECT_EQ(run.Run(), -1);
  EXPECT_TRUE(run.system.script_ran_dry());
  ASSERT_NE(run.window(), nullptr);
  EXPECT_EQ(run.window()->title, "veltraMOB");
  EXPECT_EQ(run.window()->class_name, "veltraMOB v0.1 beta 12");
  ExpectPrompt(run.system.displayed());
  EXPECT_TRUE(run.system.boxes().empty());
  EXPECT_EQ(run.app.render_done, 0);
}

TEST(WindowApp, OkCommandClosesAndOtherCommandsDoNot) {
  const struct {
    WPARAM command;
    int exit_code;
  } cases[] = {{1, 0}, {0x70001, 0}, {2, -1}, {0x10000, -1}};
  // The low 16 bits of the command decide: 0x70001 has 1 there and closes the window just as 1
  // does, while 0x10000 has 0 there and leaves it open.
  for (const auto& c : cases) {
    HeadlessRun run;
    run.system.Command(c.command);
    EXPECT_EQ(run.Run(), c.exit_code) << std::hex << c.command;
    EXPECT_EQ(run.window()->destroyed, c.exit_code == 0) << std::hex << c.command;
    EXPECT_TRUE(run.system.boxes().empty());
  }
}

TEST(WindowApp, FailedLoadShowsTheErrorBoxKeepsThePromptAndTriesAgainWithWhatItLeft) {
  HeadlessRun run;
  run.files.Add("scene.vtr", kCamera + kSurface + kSphere);  // no settings block
  run.system.KeyUp();
  // This step runs between the key and the tap, so it sees the state after the first failed load
  // and before the second try.
  run.system.Then([&] {
    ASSERT_EQ(run.system.boxes().size(), 1u);
    EXPECT_EQ(run.system.boxes()[0].text, "VELTRA error");
    EXPECT_EQ(run.system.boxes()[0].caption, "VELTRA");
    EXPECT_NE(run.console.output().find(" Missing settings!"), std::string::npos);
    EXPECT_EQ(run.app.render_done, 0);
    EXPECT_EQ(run.app.image_surface, nullptr);
    ExpectPrompt(run.window()->screen);
    EXPECT_EQ(run.app.pipeline->scene().lists.object_count, 1);
  });
  run.system.Tap(10, 20);  // a tap tries again, and the sphere of the failed load stays
  run.system.Then([&] {
    EXPECT_EQ(run.system.boxes().size(), 2u);
    // Both loads read the same text with one sphere. The second adds to the lists that the first
    // left behind, so the count is 1 + 1 = 2.
    EXPECT_EQ(run.app.pipeline->scene().lists.object_count, 2);
  });
  EXPECT_EQ(run.Run(), -1);
}

TEST(WindowApp, BoxTextGoesToStandardErrorWhereNoBoxCanBeShown) {
  HeadlessRun run;
  run.files.Add("scene.vtr", kCamera);
  run.system.RefuseBoxes();
  run.system.KeyUp();
  EXPECT_EQ(run.Run(), -1);
  // The first line is the diagnostic of the load itself; the second is the text of the refused
  // box, printed with the program's name in front.
  EXPECT_EQ(run.console.errors(),
            "scene.vtr: error: the scene has no settings block\nveltra: VELTRA error\n");
  EXPECT_EQ(run.app.render_done, 0);
}

// True when the display shows the bitmap at a whole factor, filling it.
bool ShowsScaled(const Bitmap& shown, const Bitmap& picture, int factor) {
  // The sizes are compared first, so that the divided coordinates below stay inside the picture.
  // At factor 6, columns 0 to 5 of the display all map to column 0, and column 239 maps to column
  // 39.
  if (shown.width != picture.width * factor || shown.height != picture.height * factor) {
    return false;
  }
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      if (shown.at(x, y) != picture.at(x / factor, y / factor)) return false;
    }
  }
  return true;
}

TEST(WindowApp, RendersOnBothSurfacesRepaintsFromTheImageAndSaysThanks) {
  InTempDirectory here;
  HeadlessRun run;
  run.files.Add("scene.vtr", kCompleteScene);
  run.system.KeyUp();
  run.system.Then([&] {
    EXPECT_TRUE(run.system.boxes().empty());
    EXPECT_EQ(run.app.render_done, 1);
    // An assertion that stops here leaves just this step, not the whole test, but it keeps the
    // lines below from following a null surface.
    ASSERT_NE(run.app.image_surface, nullptr);
    const Bitmap& image = *run.app.image_surface->target();
    ASSERT_EQ(image.width, 40);
    ASSERT_EQ(image.height, 30);
    EXPECT_EQ(run.app.pipeline->scene().lists.objects, nullptr) << "the driver frees the lists";
    EXPECT_EQ(run.window()->screen.pixels, image.pixels) << "every pixel on both surfaces";
    for (int x : {0, 39}) {
      for (int y : {0, 29}) EXPECT_EQ(image.at(x, y), kBackground) << "the corners miss the sphere";
    }
    EXPECT_EQ(image.at(20, 15), kBlack) << "the unlit sphere in the middle";
    // The 40 x 30 image on the 240 x 320 display: 6 x 6 blocks, the window 240 x 180.
    EXPECT_TRUE(ShowsScaled(run.system.displayed(), image, 6));
    // Searching backwards from position 0 can match at the very start alone, so this tests the
    // prefix and leaves the time, which differs from run to run, unchecked.
    EXPECT_EQ(run.window()->title.rfind("scene.vtr - done in ", 0), 0u) << run.window()->title;
    EXPECT_TRUE(here.dir().Exists("out.ppm"));
  });
  // Covering the window makes it paint itself again after the render is over, when its pixels can
  // come from the image surface alone.
  run.system.CoverAndUncover();
  run.system.Then([&] {
    EXPECT_TRUE(ShowsScaled(run.system.displayed(), *run.app.image_surface->target(), 6))
        << "the uncovered window shows the image surface";
  });
  run.system.KeyUp();
  EXPECT_EQ(run.Run(), 0);
  // The run ended because the second key closed the window, not because the input was used up.
  EXPECT_FALSE(run.system.script_ran_dry());
  ASSERT_EQ(run.system.boxes().size(), 1u);
  EXPECT_EQ(run.system.boxes()[0].text, "Thanks for using VELTRA");
  EXPECT_EQ(run.system.boxes()[0].caption, "VELTRA");
  EXPECT_TRUE(run.window()->destroyed);
}

// Scripts in memory whose reading waits until the test lets it go on: a load that takes as long
// as the test wants.
class GatedSources final : public SourceProvider {
 public:
  explicit GatedSources(MemorySources& files) : files_(files) {}
  bool Load(const std::string& path, std::string& text) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait tests the flag before it sleeps, so a load that comes after Open goes straight
    // through. The gate does not close again.
    opened_.wait(lock, [this] { return open_; });
    return files_.Load(path, text);
  }
  void Open() {
    {
      // The flag changes under the mutex, so a loader between its test and its sleep cannot miss
      // the wake-up. The lock is released before the notification, so the woken loader need not
      // wait for it.
      const std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  MemorySources& files_;
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

TEST(WindowApp, WindowAnswersWhileTheSceneLoadsAndAKeyGivenMeanwhileThanksOnceTheRenderIsDone) {
  InTempDirectory here;
  TempDir scope;
  HeadlessWindowSystem system(scope.path());
  Console console = Console::Capturing();
  MemorySources memory;
  memory.Add("scene.vtr", kCompleteScene);
  GatedSources files(memory);
  WindowApp app(system, console, files, ResolveOptions(CommandLine{}));
  system.KeyUp();
  // Steps marked WhileBusy play while the job is running. The gate holds the load back, so the
  // title must still show 0% here.
  system.WhileBusy().Then([&] {
    EXPECT_TRUE(app.job.running()) << "the load waits for the gate";
    EXPECT_EQ(system.first_window()->title, "scene.vtr - 0%");
  });
  system.WhileBusy().ResizeByUser(100, 90);
  system.WhileBusy().Then([&] {
    EXPECT_TRUE(app.job.running());
    EXPECT_EQ(system.displayed().width, 100) << "resized and shown again during the load";
    EXPECT_EQ(system.displayed().height, 90);
  });
  // This key arrives before there is an image to give thanks for, so it is remembered in
  // key_waiting and acted upon once the render is done.
  system.WhileBusy().KeyUp();
  system.WhileBusy().Then([&] {
    EXPECT_TRUE(app.key_waiting);
    EXPECT_TRUE(system.boxes().empty()) << "no box while the render is yet to come";
    // The gate opens in the last busy step; without this the load would wait for ever and AppMain
    // would not return.
    files.Open();
  });
  EXPECT_EQ(AppMain(app, nullptr, "", SW_SHOW), 0);
  ASSERT_EQ(system.boxes().size(), 1u);
  EXPECT_EQ(system.boxes()[0].text, "Thanks for using VELTRA");
  EXPECT_TRUE(here.dir().Exists("out.ppm"));
  EXPECT_EQ(system.first_window()->title.rfind("scene.vtr - done in ", 0), 0u);
}

TEST(WindowApp, TitlesNameTheSceneFileAndTheRendersState) {
  const struct {
    const char* path;
    int percent;
    double seconds;
    const char* progress;
    const char* done;
  } cases[] = {
      {"scene.vtr", 42, 0.314, "scene.vtr - 42%", "scene.vtr - done in 0.31 s"},
      {"examples/showcase.vtr", 0, 12.0, "showcase.vtr - 0%", "showcase.vtr - done in 12.00 s"},
      {"/tmp/a b/x.vtr", 99, 0.005, "x.vtr - 99%", "x.vtr - done in 0.01 s"},
  };
  // The directory is dropped from the title and the seconds are rounded to two decimals. 0.005 as
  // a double lies just above the half, so it becomes 0.01.
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressTitle(c.path, c.percent), c.progress);
    EXPECT_EQ(DoneTitle(c.path, c.seconds), c.done);
  }
}

TEST(WindowApp, ImageFileThatCannotBeWrittenEndsTheRunWithStatus3AfterTheClose) {
  InTempDirectory here;
  HeadlessRun run;
  run.files.Add("scene.vtr", kCamera +
                                 "settings { resolution 4 3 output_type \"ppm\" output_name "
                                 "\"missing\\out\" }\n" +
                                 kSurface);
  run.system.KeyUp();
  run.system.Then(
      [&] { EXPECT_EQ(run.system.displayed().at(3, 2), kBlack) << "the render still draws"; });
  run.system.KeyUp();
  CommandLine command_line;
  // The application inside run is not passed on, so the step above looks at the display and not at
  // its fields. The failed write shows up in the exit status, after the usual thanks.
  EXPECT_EQ(RunWindowAppOn(run.system, ResolveOptions(command_line), run.console, run.files),
            kExitOutputFailed);
  ASSERT_EQ(run.system.boxes().size(), 1u);
  EXPECT_EQ(run.system.boxes()[0].text, "Thanks for using VELTRA");
  EXPECT_FALSE(here.dir().Exists("missing"));
}

TEST(WindowApp, StatsPrintsTheRaysTracedAfterTheRenderAsInABatchRun) {
  for (const bool stats : {false, true}) {
    InTempDirectory here;
    HeadlessRun run;
    run.files.Add("scene.vtr", kCompleteScene);
    // The first key starts the render and the second closes the window after it, so the run can
    // end with kExitOk.
    run.system.KeyUp();
    run.system.KeyUp();
    CommandLine command_line;
    command_line.show_statistics = stats;
    command_line.threads = 1;
    command_line.diagnostics.warnings = WarningMode::kNone;  // the unlit scene is meant
    EXPECT_EQ(RunWindowAppOn(run.system, ResolveOptions(command_line), run.console, run.files),
              kExitOk);
    // No light and no mirror: one ray per pixel of the 40 x 30 image.
    EXPECT_EQ(run.console.errors(), stats ? "veltra: primary rays: 1200, total rays: 1200\n" : "");
  }
}

TEST(WindowApp, WindowThatCannotBeMadeFallsBackToBatchUnlessTheWindowIsInsistedOn) {
  for (const WindowMode mode : {WindowMode::kAuto, WindowMode::kWindow}) {
    InTempDirectory here;
    // The scene goes to disk and run.files stays empty, so the batch run has to read it from the
    // working directory.
    here.dir().Write("scene.vtr", kCompleteScene);
    HeadlessRun run;
    run.system.RefuseWindows();
    CommandLine command_line;
    command_line.window = mode;
    command_line.threads = 1;
    command_line.diagnostics.warnings = WarningMode::kNone;  // the unlit scene is meant
    const int status =
        RunWindowAppOn(run.system, ResolveOptions(command_line), run.console, run.files);
    const std::string& note = run.console.errors();
    // The first newline must be the last character. An empty note would match as well, since npos
    // equals 0 - 1, so the searches for its text below are needed too.
    EXPECT_EQ(note.find('\n'), note.size() - 1) << "one line: " << note;
    if (mode == WindowMode::kAuto) {
      EXPECT_EQ(status, kExitOk);
      EXPECT_NE(note.find("running as with --batch"), std::string::npos) << note;
      EXPECT_TRUE(here.dir().Exists("out.ppm")) << "the batch run writes the image";
    } else {
      EXPECT_EQ(status, kExitFatal);
      EXPECT_NE(note.find("--window"), std::string::npos) << note;
      EXPECT_FALSE(here.dir().Exists("out.ppm"));
    }
  }
}

TEST(WindowApp, ScriptErrorEndsTheRunWithItsReportAndNoBox) {
  HeadlessRun run;
  run.files.Add("scene.vtr", "camera { position <0 0 0> look_at <1 0 0> }\nbogus\n");
  run.system.KeyUp();
  CommandLine command_line;
  // Unlike a missing block, which shows a box and returns to the prompt, an error in the script
  // ends the run with its own status.
  EXPECT_EQ(RunWindowAppOn(run.system, ResolveOptions(command_line), run.console, run.files),
            kExitScriptError);
  EXPECT_NE(run.console.output().find("Parser Error - line: 2"), std::string::npos)
      << run.console.output();
  EXPECT_TRUE(run.system.boxes().empty());
}

TEST(WindowApp, SecondInstanceBringsTheFirstToTheFrontAndExitsZero) {
  HeadlessRun first;
  first.system.Then([&] {
    // Both systems are given the same scope path, which lets the second copy find the first. It
    // runs inside a step of the first, while that window is still open.
    HeadlessWindowSystem second_system(first.scope.path());
    Console console = Console::Capturing();
    MemorySources files;
    WindowApp second(second_system, console, files, RunOptions{});
    second_system.KeyUp();  // would load a scene if this copy ran on
    EXPECT_EQ(AppMain(second, nullptr, "", SW_SHOW), 0);
    EXPECT_EQ(second_system.first_window(), nullptr) << "the second copy makes no window";
    EXPECT_TRUE(console.output().empty());
  });
  // The raise is checked in a later step, after the first application has had a turn to handle it.
  first.system.Then([&] { EXPECT_EQ(first.window()->raise_count, 1); });
  first.system.Command(1);
  EXPECT_EQ(first.Run(), 0);
  EXPECT_EQ(first.window()->raise_count, 1);
}

// Sets or clears environment variables for one test and puts them back afterwards.
class ScopedEnvironment {
 public:
  // Call this once for each name: values are put back in the order they were saved, so a second
  // entry, saved when the name was already unset, would win.
  void Unset(const char* name) {
    Remember(name);
    ::unsetenv(name);
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  void Remember(const char* name) {
    const char* value = std::getenv(name);
    // The value is copied because the pointer from getenv may not outlive the change that follows.
    // An empty optional marks a name that was not set, as distinct from one set to an empty text.
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(WindowApp, WithoutADisplayFallsBackToBatchUnlessTheWindowIsInsistedOn) {
  ScopedEnvironment environment;
  environment.Unset("DISPLAY");
  environment.Unset("WAYLAND_DISPLAY");
  CommandLine command_line;
  Console console = Console::Capturing();
  // No value means that no window could be had and the caller should go on as a batch run; a value
  // is the final exit status.
  EXPECT_EQ(RunWindowApp(ResolveOptions(command_line), console), std::nullopt);
  EXPECT_TRUE(console.output().empty());
  const std::string& note = console.errors();
  EXPECT_NE(note.find("running as with --batch"), std::string::npos) << note;
  EXPECT_EQ(note.find('\n'), note.size() - 1) << "one line";

  // Without this the checks below would also find the note of the first call.
  console.ClearCaptured();
  command_line.window = WindowMode::kWindow;
  EXPECT_EQ(RunWindowApp(ResolveOptions(command_line), console), std::optional<int>(kExitFatal));
  EXPECT_NE(console.errors().find("--window"), std::string::npos) << console.errors();
  EXPECT_EQ(console.errors().find('\n'), console.errors().size() - 1) << "one line";
}

TEST(WindowApp, ProgramWithoutADisplayRunsAsBatch) {
  TempDir dir;
  // The missing block gives the batch run a status of its own, so the test can tell that it really
  // loaded the scene, without having to render.
  dir.Write("scene.vtr", kCamera + kSurface);  // no settings block: the batch run's status 2
  const std::string veltra = std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + VELTRA_BINARY;
  std::string output;
  EXPECT_EQ(testing::RunCommand(dir.path(), veltra, &output), kExitMissingBlock) << output;
  EXPECT_NE(output.find("running as with --batch"), std::string::npos) << output;
  EXPECT_NE(output.find(" Missing settings!"), std::string::npos) << output;
  EXPECT_EQ(testing::RunCommand(dir.path(), veltra + " --window", &output), kExitFatal) << output;
  EXPECT_NE(output.find("--window"), std::string::npos) << output;
  // With --window the program gives up before it loads the scene, so the complaint about its
  // settings must not appear.
  EXPECT_EQ(output.find(" Missing settings!"), std::string::npos) << output;
}

}  // namespace
}  // namespace veltra

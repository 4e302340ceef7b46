// `simdevice gallery --out DIR`: every state of every widget, in light and dark, in es, en, pt
// and fr, on a small and a large phone, drawn by the widget extension into DIR/pictures (each
// picture with its layout dump beside it), then DIR/index.html and DIR/gallery.json.
//
// The gallery uses devices of its own (temporary containers), never the user's. Pictures are
// drawn in batches: one extension process per (time of day, language, appearance), which draws
// every state and phone of that batch one request after the other while the device rewrites
// the store between them. A few batches run at once (--jobs), each on its own container. The
// extension's log lines go to DIR/gallery.log instead of the terminal.
//
// Exit status 0 when every picture was drawn (findings are for the reader, not failures), 1 when
// some could not be, 2 for a bad command line.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "commands.h"
#include "device/device_profile.h"
#include "extension_service.h"
#include "foundation/sqlite_user_defaults.h"
#include "gallery/gallery_page.h"

namespace simdevice {
namespace {

namespace fs = std::filesystem;
using foundation::Json;
using gallery::EntryChoice;
using gallery::Picture;
using gallery::State;
using gallery::StateResult;
using gallery::Variant;

// Filled by the options in addGalleryCommands; an empty list means no filter. scale stays as text
// so runGallery can reject anything but 1, 2 or 3 before converting it.
struct GalleryCommandLine {
  std::vector<std::string> states;  // ids, or prefixes ending in '*'
  std::vector<std::string> locales;
  std::vector<std::string> appearances;
  std::vector<std::string> devices;
  std::string scale = "2";
  int jobs = 3;
};

// An empty filter accepts every value. An entry ending in '*' matches by prefix, so "streak*"
// matches "streak" and "streak.cut". A lone "*" matches anything; any other entry must equal the
// value.
bool selected(const std::vector<std::string>& filter, std::string_view value) {
  if (filter.empty()) return true;
  for (const auto& f : filter) {
    if (!f.empty() && f.back() == '*') {
      if (value.substr(0, f.size() - 1) == std::string_view(f).substr(0, f.size() - 1)) {
        return true;
      }
    } else if (value == f) {
      return true;
    }
  }
  return false;
}

// One picture to draw, and where its result goes.
struct Job {
  // picture points into the results vector. That vector must not grow or move while jobs exist.
  const State* state;
  const Variant* variant;
  Picture* picture;
};

// The pictures one extension process draws: same time of day, language and appearance.
struct Batch {
  // Only hour and minute are compared when pictures are grouped into batches.
  gallery::LocalTime time;
  std::string locale;
  std::string appearance;
  std::vector<Job> jobs;
};

// Timeline entries are requested by the index 0, the others by name. The trailing return covers
// values outside the enum.
Json entryOf(EntryChoice choice) {
  switch (choice) {
    case EntryChoice::kPlaceholder:
      return "placeholder";
    case EntryChoice::kSnapshot:
      return "snapshot";
    case EntryChoice::kTimeline:
      return 0;
  }
  return 0;
}

// What the widget extension declared: kind -> its first family.
std::map<std::string, device::WidgetFamily> widgetFamilies() {
  // Uses a separate extension run with this process's own environment. If the first reply is
  // missing or not ok, the command fails with the run's failure text, or with its exit description
  // when there is none.
  ExtensionRun run = runExtension({Json{{"op", "list"}}});
  if (run.replies.empty() || !run.replies.front().value("ok", false)) {
    throw CommandError{"gallery: the widget extension did not list its widgets: " +
                       run.failure.value_or(run.exit.description())};
  }
  std::map<std::string, device::WidgetFamily> families;
  for (const Json& w : run.replies.front()["widgets"]) {
    const Json list = w.value("families", Json::array());
    // A widget that declares no families, or whose first family the device does not know, gets no
    // entry. Its states then fail later with "no size for".
    if (list.empty()) continue;
    if (auto f = device::familyNamed(list.front().get<std::string>())) {
      families[w.value("kind", "")] = *f;
    }
  }
  return families;
}

void emptyStore(foundation::UserDefaults& store) {
  for (const auto& [key, value] : store.entries()) store.remove(key);
}

class GalleryRenderer {
 public:
  GalleryRenderer(const device::DeviceEnvironment& base, std::string workRoot, std::string outDir,
                  int scale, std::map<std::string, device::WidgetFamily> families)
      : base_(base),
        workRoot_(std::move(workRoot)),
        outDir_(std::move(outDir)),
        scale_(scale),
        families_(std::move(families)) {}

  // Starts `jobs` worker threads, each with its own container under workRoot_ and its own store
  // opener. Workers take the next batch index from a shared atomic counter until none are left, so
  // each batch is drawn by exactly one worker. Because each picture belongs to one batch, no two
  // threads write the same Picture. All workers are joined before returning.
  void run(std::vector<Batch>& batches, int jobs) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < jobs; ++w) {
      workers.emplace_back([this, w, &batches, &next] {
        const std::string container = workRoot_ + "/device-" + std::to_string(w);
        device::ContainerLayout layout{container};
        // The folders are made before the store opener below is given the app group path.
        for (const auto& dir : {layout.root, layout.appGroup(), layout.widgetKitDir(),
                                layout.root + "/Logs", layout.transfersDir()}) {
          device::makeDirectories(dir);
        }
        foundation::SqliteSuiteOpener stores(layout.appGroup());
        for (size_t i = next++; i < batches.size(); i = next++) {
          draw(batches[i], container, stores);
        }
      });
    }
    for (auto& t : workers) t.join();
  }

 private:
  // Launches one extension process for the batch. Its environment is copied from the base and set
  // to the batch's frozen moment, the gallery time zone, locale and appearance. Then it sends one
  // render request per job, in job order.
  void draw(Batch& batch, const std::string& container, foundation::SqliteSuiteOpener& stores) {
    device::DeviceEnvironment env = base_;
    env.container = container;
    env.clock = device::DeviceClockSetting::frozen(gallery::galleryMoment(batch.time));
    env.timeZone = std::string(gallery::kTimeZone);
    env.locale = batch.locale;
    env.appearance =
        batch.appearance == "dark" ? device::Appearance::kDark : device::Appearance::kLight;
    // Gives the reason only to jobs that have neither an error nor a dump. Pictures drawn before a
    // crash keep their results, and earlier per-picture errors are not overwritten.
    auto fail = [&](const std::string& why) {
      for (Job& job : batch.jobs) {
        if (job.picture->error.empty() && job.picture->dump.is_null()) job.picture->error = why;
      }
    };

    // A batch's settings reach its extension in the environment it is started with.
    auto launched = widgetkit::ExtensionProcess::launch(
        {extensionExecutable(), extensionDeadline(), env.processEnvironment()});
    if (!launched) return fail(launched.error().localizedDescription);
    std::unique_ptr<widgetkit::ExtensionProcess> process = std::move(launched).value();

    // Empty when the locale names no language code.
    const std::string language =
        foundation::Locale::named(batch.locale).languageCode().value_or("");
    for (Job& job : batch.jobs) {
      Picture& picture = *job.picture;
      // Every picture starts from a store holding just its state, so that what one state's
      // provider writes (its own bookkeeping) never leaks into the next.
      auto store = stores.open(preview::productPreview().storeSuite);
      if (!store) {
        picture.error = "cannot open the gallery device's store";
        continue;
      }
      emptyStore(*store);
      if (job.state->store) job.state->store(*store, {env.clock.anchor, language});
      // The store handle is dropped before the extension is asked to draw, so the device holds no
      // open store during the request.
      store.reset();

      const auto profile = device::deviceProfileNamed(job.variant->device);
      const auto family = families_.find(std::string(job.state->kind));
      // A missing profile or widget family fails this picture only; the batch goes on.
      if (!profile || family == families_.end()) {
        picture.error = "no size for " + std::string(job.state->kind) + " on " +
                        std::string(job.variant->device);
        continue;
      }
      const device::Size size = profile->widgetSize(family->second);
      const std::string name = gallery::pictureName(*job.state, *job.variant);
      // Paths are stored relative to the output folder for the page, but the request below gets
      // full paths for the extension to write to.
      picture.png = "pictures/" + name + ".png";
      picture.layout = "pictures/" + name + ".layout.json";
      picture.width = size.width;
      picture.height = size.height;
      picture.scale = scale_;
      Json request{{"op", "render"},
                   {"kind", job.state->kind},
                   {"entry", entryOf(job.state->entry)},
                   {"width", size.width},
                   {"height", size.height},
                   {"scale", scale_},
                   {"png", outDir_ + "/" + picture.png},
                   {"layout", outDir_ + "/" + picture.layout}};
      auto reply = process->request(request);
      // A failed request means this process cannot be used for the rest of the batch. This picture
      // keeps its own error, and every later job gets the shared reason.
      if (!reply) {
        picture.error = reply.error().localizedDescription;
        return fail("the extension ended earlier in this batch");
      }
      // A reply that is not ok fails this picture only, and the process is asked for the next one.
      if (!reply->value("ok", false)) {
        picture.error = reply->value("error", Json::object()).value("message", "not drawn");
        continue;
      }
      picture.entry = (*reply)["entry"];
      // The dump is read back from the file the extension wrote. An unreadable or unparsable file
      // leaves an empty object, so the picture has no findings and a one-line outline.
      std::ifstream dumpFile(outDir_ + "/" + picture.layout);
      auto dump = foundation::parseJson(
          std::string(std::istreambuf_iterator<char>(dumpFile), std::istreambuf_iterator<char>()));
      picture.dump = dump ? *dump : Json::object();
      picture.findings = gallery::layoutFindings(picture.dump);
    }
    const auto& exit = process->finish();
    // An unclean exit after all requests still marks only pictures that got no dump.
    if (!exit.clean()) fail("the widget extension " + exit.description());
  }

  const device::DeviceEnvironment& base_;
  std::string workRoot_;
  std::string outDir_;
  int scale_;
  std::map<std::string, device::WidgetFamily> families_;
};

// Sends standard output (ours and the extension processes') to a file until destroyed.
class StdoutToFile {
 public:
  // Flushes the C++ and C buffers first so earlier text reaches the old destination. Then file
  // descriptor 1 points at the file, and child processes started meanwhile inherit it. If the file
  // cannot be opened, output stays where it was and the destructor does nothing.
  explicit StdoutToFile(const std::string& path) {
    std::cout.flush();
    std::fflush(stdout);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~StdoutToFile() {
    if (saved_ < 0) return;
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  StdoutToFile(const StdoutToFile&) = delete;
  StdoutToFile& operator=(const StdoutToFile&) = delete;

 private:
  // -1 while nothing was redirected.
  int saved_ = -1;
};

// The stream is checked after writing, so a file that failed to open and a failed write both raise
// the error.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file) throw CommandError{"gallery: cannot write " + path};
}

int runGallery(Device& device, const GalleryCommandLine& c) {
  // Status 2 marks command-line mistakes, before any work starts.
  if (device.options.out.empty()) throw CommandError{"gallery: --out DIR is required", 2};
  if (c.scale != "1" && c.scale != "2" && c.scale != "3") {
    throw CommandError{"gallery: --scale: expected 1, 2 or 3, got " + c.scale, 2};
  }
  if (c.jobs < 1 || c.jobs > 16) throw CommandError{"gallery: --jobs: expected 1 to 16", 2};
  for (const auto& d : c.devices) {
    if (!device::deviceProfileNamed(d)) throw CommandError{"gallery: unknown device " + d, 2};
  }

  // The result list is sized once: jobs point into it.
  std::vector<StateResult> results;
  for (const State& state : gallery::states()) {
    if (!selected(c.states, state.id)) continue;
    StateResult r{&state, {}};
    for (const Variant& v : gallery::variants()) {
      if (selected(c.locales, v.locale) && selected(c.appearances, v.appearance) &&
          selected(c.devices, v.device)) {
        Picture picture;
        picture.variant = &v;
        r.pictures.push_back(std::move(picture));
      }
    }
    // A state with no selected variant is left out entirely, so it gets no section block or JSON
    // entry.
    if (!r.pictures.empty()) results.push_back(std::move(r));
  }
  if (results.empty()) throw CommandError{"gallery: no state or variant matches the filters", 2};

  std::error_code ec;
  // Made absolute because the extension gets full paths built from it.
  const fs::path out = fs::absolute(device.options.out, ec);
  fs::create_directories(out / "pictures", ec);
  if (ec) throw CommandError{"gallery: cannot create " + (out / "pictures").string()};

  // Groups pictures by state time, locale and appearance, in first-seen order. For example, two
  // states at 8:00 and one at 20:00 with all sixteen variants make 16 batches: eight of four
  // pictures (two states, two phones) and eight of two.
  std::vector<Batch> batches;
  for (StateResult& r : results) {
    for (Picture& p : r.pictures) {
      auto it = std::find_if(batches.begin(), batches.end(), [&](const Batch& b) {
        return b.time.hour == r.state->time.hour && b.time.minute == r.state->time.minute &&
               b.locale == p.variant->locale && b.appearance == p.variant->appearance;
      });
      if (it == batches.end()) {
        batches.push_back(Batch{
            r.state->time, std::string(p.variant->locale), std::string(p.variant->appearance), {}});
        it = batches.end() - 1;
      }
      // &p stays valid because results is not resized from here on.
      it->jobs.push_back(Job{r.state, p.variant, &p});
    }
  }

  // mkdtemp fills in the X's in place, so work names the new folder.
  char work[] = "/tmp/simdevice-gallery-XXXXXX";
  if (!::mkdtemp(work)) throw CommandError{"gallery: cannot create a working folder"};
  {
    StdoutToFile log((out / "gallery.log").string());
    GalleryRenderer renderer(device.environment(), work, out.string(), std::stoi(c.scale),
                             widgetFamilies());
    renderer.run(batches, c.jobs);
  }
  // Errors from removing the working folder are ignored.
  fs::remove_all(work, ec);

  writeFile((out / "gallery.json").string(), gallery::galleryJson(results).dump(2) + "\n");
  writeFile((out / "index.html").string(), gallery::galleryPage(results));

  size_t pictures = 0, flagged = 0, failed = 0;
  for (const StateResult& r : results) {
    for (const Picture& p : r.pictures) {
      ++pictures;
      if (!p.findings.empty()) ++flagged;
      if (!p.error.empty()) {
        ++failed;
        std::cerr << "simdevice: gallery: " << gallery::pictureName(*r.state, *p.variant) << ": "
                  << p.error << "\n";
      }
    }
  }
  std::cout << "gallery: " << (out / "index.html").string() << " (" << pictures << " pictures, "
            << flagged << " with findings, " << failed << " not drawn)\n";
  // Findings never change the status; only pictures that were not drawn do.
  return failed ? 1 : 0;
}

}  // namespace

// The options write into a GalleryCommandLine held by a shared pointer that the callback captures,
// so it outlives this function. device is captured by reference and must outlive the command.
void addGalleryCommands(Command& app, Device& device) {
  auto c = std::make_shared<GalleryCommandLine>();
  auto cmd = app.subcommand(
      "gallery", "draw every widget state to DIR/index.html (the folder is given with --out)");
  cmd.option("--state", c->states, "only these states (an id, or a prefix ending in *)")
      .valueName("ID");
  cmd.option("--locales", c->locales, "only these languages (es_ES en_US pt_BR fr_FR)")
      .delimiter(',');
  cmd.option("--appearances", c->appearances, "only light or dark").delimiter(',');
  cmd.option("--devices", c->devices, "phones (default: iphone-se-3, iphone-13-pro-max)")
      .delimiter(',');
  cmd.option("--scale", c->scale, "pixels per point: 1, 2 or 3").showDefault();
  cmd.option("--jobs", c->jobs, "extension processes drawing at once").showDefault();
  cmd.callback([&device, c] { device.run([&] { return runGallery(device, *c); }); });
}
}  // namespace simdevice

/*
 * Renders one widget entry into a PNG and an optional layout dump, and replies with JSON
 * describing what was drawn. makeEntryRenderer wraps a shared EntryDrawing in a callable, so every
 * call reaches the same drawing services. EntryDrawing::start builds the bundle, image catalogue,
 * font library, text measurer and renderer once, on the first draw whose request passes the
 * checks. draw validates the request, lays the view out, puts a background fill under its
 * commands, renders the PNG and writes both outputs through StagedFile, so each file appears only
 * through a rename.
 */
#include "widgetkit/entry_renderer.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "foundation/json.h"
#include "swiftui/font_library.h"
#include "swiftui/image_catalog.h"
#include "swiftui/layout.h"
#include "swiftui/layout_dump.h"
#include "swiftui/pango_text.h"
#include "swiftui/renderer.h"
#include "swiftui/view.h"
#include "widgetkit/home_screen.h"
#include "widgetkit/render_error.h"

namespace widgetkit {
namespace {

using foundation::Json;

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file made in full beside its destination, then moved there, so that a failed render never
// leaves a partial or stale-looking picture behind.
class StagedFile {
 public:
  StagedFile(std::string destination) : destination_(std::move(destination)) {}
  ~StagedFile() {
    if (!staged_.empty()) ::unlink(staged_.c_str());
  }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  foundation::Result<void> write(const std::string& bytes) {
    // mkstemp replaces the six X's with a unique suffix and creates the file in the destination's
    // own folder, so the rename in commit stays within that folder.
    std::string pattern = destination_ + ".XXXXXX";
    // mkstemp needs a writable, zero-terminated buffer, which the vector and the pushed terminator
    // provide.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return failure(errno);
    // This is recorded right after creation, so the destructor unlinks the file even when a later
    // write fails.
    staged_ = name.data();
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      // An interrupted write is retried, and a short write only advances `done`, so the loop goes
      // on to send the rest.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write that returns zero sets no errno, so it is reported as EIO and the error always
        // carries a code.
        int error = n < 0 ? errno : EIO;
        ::close(fd);
        return failure(error);
      }
      done += static_cast<size_t>(n);
    }
    // mkstemp makes owner-only files; a picture is as readable as any file the user writes.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    if (::close(fd) != 0) return failure(errno);
    return {};
  }

  // Meant to follow a successful write. It replaces any file at the destination; on failure
  // staged_ is kept, so the destructor still removes the staged copy.
  foundation::Result<void> commit() {
    if (::rename(staged_.c_str(), destination_.c_str()) != 0) return failure(errno);
    staged_.clear();
    return {};
  }

 private:
  foundation::Error failure(int error) const {
    return widgetRenderError::failed("cannot write " + destination_ + ": " +
                                     foundation::errnoDescription(error));
  }

  std::string destination_;
  // This holds the temporary path while a staged file exists and is empty before write and after
  // commit, so the destructor unlinks only an uncommitted file.
  std::string staged_;
};

Json insetsJson(const swiftui::EdgeInsets& e) {
  return Json{
      {"top", e.top}, {"leading", e.leading}, {"bottom", e.bottom}, {"trailing", e.trailing}};
}

// Only the whole scales 1, 2 and 3 pass, so 1.5 is refused.
bool isDrawableScale(double scale) { return scale == 1 || scale == 2 || scale == 3; }

// NaN, infinities, zero and negatives all fail, so a 0-point width is refused before any layout.
bool isDrawableLength(double points) { return std::isfinite(points) && points > 0; }

// The drawing services of the process, made on the first render and kept for the next ones.
class EntryDrawing {
 public:
  explicit EntryDrawing(BundleLocator locate) : locate_(std::move(locate)) {}

  foundation::Result<Json> draw(const RenderRequest& request, const ServedEntry& entry,
                                const WidgetEnvironment& env);

 private:
  foundation::Result<void> start();

  BundleLocator locate_;
  std::optional<bundle::Bundle> bundle_;
  std::unique_ptr<swiftui::RenditionImageCatalog> images_;
  std::unique_ptr<swiftui::FontLibrary> fonts_;
  std::unique_ptr<swiftui::PangoTextMeasurer> text_;
  std::unique_ptr<swiftui::Renderer> renderer_;
};

// A set bundle_ marks the services as made. A missing folder fails this call and leaves bundle_
// empty, so the next render calls locate_ again and retries.
foundation::Result<void> EntryDrawing::start() {
  if (bundle_) return {};
  const std::string path = locate_();
  if (!isDirectory(path))
    return widgetRenderError::failed("the extension bundle " + path + " is missing");
  bundle_ = bundle::Bundle::at(path);
  // The lookup captures this and reads bundle_ through it. The catalogue is owned by this same
  // object, so it never outlives that bundle.
  images_ = std::make_unique<swiftui::RenditionImageCatalog>(
      [this](std::string_view name, int scale) { return bundle_->imagePath(name, scale); });
  // The system font and the fonts the bundle registers; nothing else is drawn with.
  fonts_ = std::make_unique<swiftui::FontLibrary>(bundle_->appFontPaths());
  // The measurer and renderer keep raw pointers to fonts_ and images_. Members are destroyed in
  // reverse declaration order, so renderer_ and text_ go before what they point at.
  text_ = std::make_unique<swiftui::PangoTextMeasurer>(fonts_.get());
  renderer_ = std::make_unique<swiftui::Renderer>(images_.get(), fonts_.get());
  return {};
}

foundation::Result<Json> EntryDrawing::draw(const RenderRequest& request, const ServedEntry& entry,
                                            const WidgetEnvironment& env) {
  // The device checks these too; the extension does not trust its channel to have done so.
  if (!isDrawableScale(request.scale)) return widgetRenderError::failed("the scale is 1, 2 or 3");
  if (!isDrawableLength(request.size.width) || !isDrawableLength(request.size.height)) {
    return widgetRenderError::failed("the widget's width and height must be positive");
  }
  if (request.pngPath.empty()) return widgetRenderError::failed("no path for the picture");
  if (auto started = start(); !started) return started.error();

  const swiftui::ColorScheme scheme = env.appearance == device::Appearance::kDark
                                          ? swiftui::ColorScheme::kDark
                                          : swiftui::ColorScheme::kLight;
  const swiftui::EdgeInsets margins = widgetContentMargins(env.osVersion);
  // An entry without a view is laid out as an empty view, and the reply then reports hasView as
  // false.
  const swiftui::View view = entry.view ? entry.view() : swiftui::EmptyView();
  const swiftui::LayoutServices services{
      text_.get(), images_.get(), [&env](std::string_view key) -> std::optional<std::string> {
        return env.localizedString(key);
      }};
  swiftui::LayoutResult laid = swiftui::layout(
      view, {.size = request.size, .colorScheme = scheme, .contentMargins = margins}, services);

  // The plain widget background goes under everything the entry draws.
  const swiftui::Color background = systemWidgetBackground(scheme);
  swiftui::DrawCommand backdrop;
  backdrop.kind = swiftui::DrawCommand::Kind::kFill;
  backdrop.frame = {0, 0, request.size.width, request.size.height};
  backdrop.color = background;
  // The fill is inserted at the front so that it is drawn first and every command of the entry
  // paints over it.
  laid.commands.insert(laid.commands.begin(), std::move(backdrop));
  (*laid.root.properties)["systemBackground"] = background.hexDescription();

  auto png = renderer_->png(laid, {.scale = request.scale});
  if (!png) return png.error();

  // The PNG and the dump are both staged before any rename. A failed dump write therefore returns
  // with nothing moved, and the destructors unlink both staged files.
  StagedFile picture(request.pngPath);
  if (auto written = picture.write(*png); !written) return written.error();
  std::optional<StagedFile> dump;
  if (!request.layoutPath.empty()) {
    dump.emplace(request.layoutPath);
    if (auto written = dump->write(swiftui::layoutDump(laid).dump(2) + "\n"); !written) {
      return written.error();
    }
  }
  // The picture is renamed first. If the dump's rename then fails, the new picture is unlinked
  // again and the error is returned.
  if (auto moved = picture.commit(); !moved) return moved.error();
  if (dump) {
    if (auto moved = dump->commit(); !moved) {
      ::unlink(request.pngPath.c_str());
      return moved.error();
    }
  }

  return Json{
      {"png", request.pngPath},
      {"layout", request.layoutPath.empty() ? Json(nullptr) : Json(request.layoutPath)},
      {"pixelWidth", std::lround(request.size.width * request.scale)},
      {"pixelHeight", std::lround(request.size.height * request.scale)},
      {"scale", request.scale},
      {"size", {{"width", request.size.width}, {"height", request.size.height}}},
      {"colorScheme", scheme == swiftui::ColorScheme::kDark ? "dark" : "light"},
      {"contentMargins", insetsJson(margins)},
      {"hasView", static_cast<bool>(entry.view)},
  };
}

}  // namespace

// The shared_ptr keeps one EntryDrawing alive as long as any copy of the returned function, so all
// copies share its services and its one-time start.
EntryRenderer makeEntryRenderer(BundleLocator locate) {
  auto drawing = std::make_shared<EntryDrawing>(std::move(locate));
  return [drawing](const RenderRequest& request, const ServedEntry& entry,
                   const WidgetEnvironment& env) { return drawing->draw(request, entry, env); };
}

}  // namespace widgetkit

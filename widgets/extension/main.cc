// PebblenookExtension: the widget extension's process. The device starts it whenever it needs
// placeholders, snapshots, timelines or pictures of its widgets, or has background session
// events for it.
#include <string>

#include "widgets/extension/entry_renderer.h"
#include "widgets/extension/pebblenook_bundle.h"

namespace {

// The principal entry: the widget bundle served with drawing linked in.
int pebblenookMain() {
  widgets::PebblenookBundle bundle;
  return widgetkit::widgetBundleMain(bundle, [](const std::string& bundlePath) {
    return widgets::makeEntryRenderer([bundlePath] { return bundlePath; });
  });
}

}  // namespace

int main(int argc, char** argv) { return widgetkit::NSExtensionMain(argc, argv, &pebblenookMain); }

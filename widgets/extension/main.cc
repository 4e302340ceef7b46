// PebblenookExtension: the widget extension's process. The device starts it whenever it needs
// placeholders, snapshots, timelines or pictures of its widgets, or has background session
// events for it.
#include "widgetkit/drawing_module.h"
#include "widgets/extension/pebblenook_bundle.h"

namespace {

// The principal entry: the widget bundle served with drawing, loaded on the first render so
// that a timeline request starts without the drawing libraries.
int pebblenookMain() {
  widgets::PebblenookBundle bundle;
  return widgetkit::widgetBundleMain(bundle, widgetkit::drawingOnDemand);
}

}  // namespace

int main(int argc, char** argv) { return widgetkit::NSExtensionMain(argc, argv, &pebblenookMain); }

// PebblenookExtension: the widget extension's process. The device starts it whenever it needs
// placeholders, snapshots, timelines or views, or has background session events for it.
#include "widgets/extension/pebblenook_bundle.h"

int main(int argc, char** argv) {
  return widgetkit::NSExtensionMain(argc, argv, &widgets::PebblenookBundle::main);
}

// The host app's entry point: hands the process to UIKit with AppDelegate as the delegate.
#include "app/app_delegate.h"
#include "uikit/application_main.h"

int main(int argc, char* argv[]) {
  return uikit::autoreleasepool([&] {
    return uikit::UIApplicationMain(argc, argv, nullptr,
                                    uikit::NSStringFromClass<calmora::AppDelegate>());
  });
}

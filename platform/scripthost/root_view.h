// The root view of a script application: what the script's root component produced for a
// module name and its initial properties, or the error that stopped it (the red screen of the
// script host on the phone). Created by the base application delegate on the main queue.
#pragma once

#include <optional>
#include <string>

#include "foundation/error.h"
#include "foundation/json.h"
#include "uikit/application.h"

namespace scripthost {

class RootView final : public uikit::UIView {
 public:
  RootView(std::string moduleName, foundation::Json initialProperties, int rootTag,
           foundation::Result<foundation::Json> content)
      : moduleName_(std::move(moduleName)),
        initialProperties_(std::move(initialProperties)),
        rootTag_(rootTag),
        content_(std::move(content)) {}

  const std::string& moduleName() const { return moduleName_; }
  const foundation::Json& initialProperties() const { return initialProperties_; }
  int rootTag() const { return rootTag_; }
  // What the root component returned, or why there is nothing to show.
  const foundation::Result<foundation::Json>& content() const { return content_; }

  std::string description() const override {
    if (!content_.ok())
      return moduleName_ + " (error: " + content_.error().localizedDescription + ")";
    return moduleName_;
  }

 private:
  std::string moduleName_;
  foundation::Json initialProperties_;
  int rootTag_;
  foundation::Result<foundation::Json> content_;
};

}  // namespace scripthost

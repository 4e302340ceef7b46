/*
 * Opens the shared suite and reads the user id key on every call; each failure returns false
 * rather than reporting an error.
 */
#include "widgets/common/has_uid_in_user_defaults.h"

#include <optional>
#include <string>

#include "shared/widget_store_contract.h"

namespace widgets {

bool hasUidInUserDefaults(foundation::SuiteOpener& store) {
  using shared::WidgetStoreContract;
  auto defaults = store.open(WidgetStoreContract::kSuiteName);
  if (!defaults) return false;
  const std::optional<std::string> uid = defaults->string(WidgetStoreContract::kUidKey);
  return uid && !uid->empty();
}

}  // namespace widgets

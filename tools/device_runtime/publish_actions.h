// The live page's publish buttons: the product's table (product_preview.h) read and checked
// once, the buttons the page shows, and the call of the app's module that a press stands for
// at the device's time. Used by the page's device (live_home.h). Immutable once read; safe to
// share between threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/date.h"
#include "foundation/error.h"
#include "foundation/json.h"

namespace simdevice {

inline constexpr const char* kPublishErrorDomain = "PublishActionError";
namespace publishError {
// The product's table is not one the device can read; the message says where.
foundation::Error badTable(const std::string& message);
// A press that names no button, or gives a field a value of another type.
foundation::Error refused(const std::string& message);
}  // namespace publishError

class PublishActions {
 public:
  static foundation::Result<PublishActions> parse(std::string_view table);

  // [{"id", "label"}], in the table's order.
  foundation::Json buttons() const;

  // The call {"method", "args"} that `request` ({"what": ID, FIELD: VALUE, ...}) stands for on
  // a device whose clock shows `now` in `zone`. Members the button has no field for are
  // ignored.
  foundation::Result<foundation::Json> call(const foundation::Json& request, foundation::Date now,
                                            const foundation::TimeZone& zone) const;

 private:
  enum class Type { kString, kInteger };
  struct Field {
    std::string name;
    Type type;
    foundation::Json fallback;  // the table's default
  };
  struct Action {
    std::string id;
    std::string label;
    std::string method;
    foundation::Json args;  // the template
    std::vector<Field> fields;
  };

  std::vector<Action> actions_;
};

}  // namespace simdevice

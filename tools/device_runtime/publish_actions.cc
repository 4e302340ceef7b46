/*
 * Reads the product's publish-button table once, checks it whole, and turns a press of a button
 * into a call of the app's module. parse() builds the actions with their typed fields and refuses
 * a table whose template uses a placeholder that nothing stands for, so that call() can expand
 * every placeholder without failing. buttons() gives the page only ids and labels. call() finds
 * the pressed button, checks the types of the given field values, then walks the args template and
 * replaces each "{NAME}" with the clock, a local day or a field's value.
 */
#include "publish_actions.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "foundation/clock.h"

namespace simdevice {
namespace {

using foundation::Json;

// Both kinds of error share kPublishErrorDomain; the code tells a table the product got wrong from
// a press the request got wrong.
enum PublishErrorCode : int { kBadTable = 1, kRefused = 2 };

// "{NAME}" -> NAME; any other text stands for itself.
std::optional<std::string_view> placeholderName(std::string_view text) {
  // At least three characters, so the name between the braces is never empty: "{}" is plain text,
  // "{a}" names "a".
  if (text.size() < 3 || text.front() != '{' || text.back() != '}') return std::nullopt;
  return text.substr(1, text.size() - 2);
}

// "today" -> 0, "today-3" -> 3; nothing for any other name.
std::optional<int> daysBefore(std::string_view name) {
  if (name == "today") return 0;
  constexpr std::string_view kPrefix = "today-";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  const std::string_view digits = name.substr(kPrefix.size());
  int days = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), days);
  // A sign, trailing text, no digits or a count too large for int all give nothing: "today-3x",
  // "today-" and "today--1" name nothing.
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() || days < 0) {
    return std::nullopt;
  }
  return days;
}

}  // namespace

namespace publishError {
foundation::Error badTable(const std::string& message) {
  return {kPublishErrorDomain, kBadTable, message};
}
foundation::Error refused(const std::string& message) {
  return {kPublishErrorDomain, kRefused, message};
}
}  // namespace publishError

// Stops at the first fault. The message starts "button N: ", N counting from 1, which is the
// number of buttons accepted so far plus one.
foundation::Result<PublishActions> PublishActions::parse(std::string_view table) {
  auto json = foundation::parseJson(std::string(table));
  if (!json || !json->is_array()) return publishError::badTable("not a JSON array");
  PublishActions result;
  for (const Json& entry : *json) {
    const std::string at = "button " + std::to_string(result.actions_.size() + 1) + ": ";
    if (!entry.is_object()) return publishError::badTable(at + "not an object");
    Action action;
    // A missing member reads as null and fails the same test as an empty or non-text one.
    for (auto [key, target] : {std::pair{"id", &action.id}, std::pair{"label", &action.label},
                               std::pair{"method", &action.method}}) {
      const Json value = entry.value(key, Json());
      if (!value.is_string() || value.get<std::string>().empty()) {
        return publishError::badTable(at + key + ": a text");
      }
      *target = value.get<std::string>();
    }
    // Ids must be unique because call() picks the button by its id alone.
    for (const Action& other : result.actions_) {
      if (other.id == action.id) return publishError::badTable(at + "a second " + action.id);
    }
    action.args = entry.value("args", Json());
    if (!action.args.is_array()) return publishError::badTable(at + "args: an array");
    // "fields" is optional; without it the button has none.
    const Json fields = entry.value("fields", Json::object());
    if (!fields.is_object()) return publishError::badTable(at + "fields: an object");
    for (const auto& [name, spec] : fields.items()) {
      // A spec that is no object, or a default of the wrong type such as {"type": "integer",
      // "default": "5"}, falls to the refusal below.
      const std::string type = spec.is_object() ? spec.value("type", "") : "";
      const Json fallback = spec.is_object() ? spec.value("default", Json()) : Json();
      Field field{name, Type::kString, fallback};
      if (type == "string" && fallback.is_string()) {
        field.type = Type::kString;
      } else if (type == "integer" && fallback.is_number_integer()) {
        field.type = Type::kInteger;
      } else {
        return publishError::badTable(at + name +
                                      ": {\"type\": \"string\" | \"integer\", \"default\": a "
                                      "value of the type}");
      }
      // The request's "what" member chooses the button, so a field with that name could never be
      // given a value.
      if (name == "what") return publishError::badTable(at + "\"what\" names the button");
      action.fields.push_back(std::move(field));
    }
    // Every placeholder of the template stands for something; a key, for a text.
    auto known = [&](std::string_view name, bool asKey) {
      if (daysBefore(name)) return true;
      if (name == "now") return !asKey;
      for (const Field& f : action.fields) {
        if (f.name == name) return !asKey || f.type == Type::kString;
      }
      return false;
    };
    // The walk goes on after a fault and keeps the last one found; any fault refuses the button.
    std::optional<std::string> problem;
    auto check = [&](auto& self, const Json& node) -> void {
      if (node.is_string()) {
        auto name = placeholderName(node.get_ref<const std::string&>());
        if (name && !known(*name, false)) problem = "nothing stands for " + node.get<std::string>();
      } else if (node.is_array()) {
        for (const Json& item : node) self(self, item);
      } else if (node.is_object()) {
        for (const auto& [key, value] : node.items()) {
          auto name = placeholderName(key);
          if (name && !known(*name, true)) {
            // Tells a name that exists but gives no text apart from a name that stands for
            // nothing.
            problem = known(*name, false) ? key + " is no text, so it is no key"
                                          : "nothing stands for " + key;
          }
          self(self, value);
        }
      }
    };
    // The generic lambda receives itself as an argument so that it can recurse.
    check(check, action.args);
    if (problem) return publishError::badTable(at + "args: " + *problem);
    result.actions_.push_back(std::move(action));
  }
  return result;
}

// The method and the template stay on the device; the page sees only what it shows.
Json PublishActions::buttons() const {
  Json list = Json::array();
  for (const Action& a : actions_) list.push_back(Json{{"id", a.id}, {"label", a.label}});
  return list;
}

foundation::Result<Json> PublishActions::call(const Json& request, foundation::Date now,
                                              const foundation::TimeZone& zone) const {
  // A missing "what" becomes "", which matches no button because parse() refused empty ids.
  const Json what = request.value("what", Json(""));
  if (!what.is_string()) return publishError::refused("what: a string");
  const Action* action = nullptr;
  for (const Action& a : actions_) {
    if (a.id == what.get<std::string>()) action = &a;
  }
  if (!action) {
    std::string ids;
    for (size_t i = 0; i < actions_.size(); ++i) {
      // With the ids a, b and c this gives "a, b or c"; a single id stands alone.
      ids += (i == 0 ? "" : i + 1 == actions_.size() ? " or " : ", ") + actions_[i].id;
    }
    return publishError::refused("what: " + ids);
  }
  // An absent field takes its default later. Request members that no field names are never looked
  // at.
  for (const Field& f : action->fields) {
    auto it = request.find(f.name);
    if (it == request.end()) continue;
    if (f.type == Type::kString && !it->is_string()) {
      return publishError::refused(f.name + ": a string");
    }
    if (f.type == Type::kInteger && !it->is_number_integer()) {
      return publishError::refused(f.name + ": an integer");
    }
  }

  // A fixed clock at `now`, so that the day arithmetic follows the device clock and not the
  // host's.
  const foundation::FixedClock clock(now);
  const foundation::Calendar calendar(zone, clock);
  auto valueOf = [&](std::string_view name) -> Json {
    // Floor, not truncation: 1741167000.9 gives 1741167000, and a moment before 1970 also rounds
    // down.
    if (name == "now") return static_cast<int64_t>(std::floor(now.secondsSince1970));
    if (auto days = daysBefore(name)) {
      // A fixed locale, so the day's text does not change with the device's language.
      return foundation::formatDate(calendar.addingDays(now, -*days), "yyyy-MM-dd",
                                    foundation::Locale::named("en_US"), zone);
    }
    for (const Field& f : action->fields) {
      // The request's value, already type-checked above, or else the table's default.
      if (f.name == name) return request.value(f.name, f.fallback);
    }
    return nullptr;  // parse() saw to it that every name stands for something
  };
  auto expand = [&](auto& self, const Json& node) -> Json {
    if (node.is_string()) {
      auto name = placeholderName(node.get_ref<const std::string&>());
      return name ? valueOf(*name) : node;
    }
    if (node.is_array()) {
      Json out = Json::array();
      for (const Json& item : node) out.push_back(self(self, item));
      return out;
    }
    if (node.is_object()) {
      Json out = Json::object();
      for (const auto& [key, value] : node.items()) {
        auto name = placeholderName(key);
        // parse() allowed as keys only names that give text, so get<std::string>() finds a string
        // here.
        out[name ? valueOf(*name).template get<std::string>() : key] = self(self, value);
      }
      return out;
    }
    return node;
  };
  // Example: the template ["{count}", {"{today-1}": "{now}"}], where the field count defaults to
  // 3, at 10:30 on 2025-03-05 in a zone at +01:00 gives [3, {"2025-03-04": 1741167000}].
  return Json{{"method", action->method}, {"args", expand(expand, action->args)}};
}

}  // namespace simdevice

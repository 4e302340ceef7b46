/*
 * Keeps background transfer records as one JSON file per task in a store directory, named after
 * the task identifier, next to a counter file that hands out identifiers under an exclusive lock.
 * ContainerTransferService::submit reserves an identifier, swaps header values that match
 * Info.plist string settings for references to those settings, and writes the pending record. list
 * reads every record back and fails as a whole on the first one that does not read back.
 * resolvedRequest puts the setting values back before a request is sent. Records go through a
 * temporary file and a rename, and transferRecordFromJson reads the member names toJson writes.
 */
#include "urlsession/transfer_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/file_system.h"
#include "foundation/json.h"
#include "foundation/state_file.h"

namespace urlsession {
namespace {

using foundation::Json;

// Every record file name is the decimal task identifier followed by this suffix, and both
// recordPath and list rely on that form.
constexpr const char* kRecordSuffix = ".json";

// Appends the current errno text, so it has to be called right after the failing system call,
// before anything else can change errno.
foundation::Error storeError(const std::string& what) {
  foundation::Error error = urlError(kURLErrorCannotCreateFile);
  error.localizedDescription += " (" + what + ": " + foundation::errnoDescription(errno) + ")";
  return error;
}

// Succeeds when the directory is created with owner-only access or when something already exists
// at the path; only the last path component is created, so the parent must exist.
bool makeDirectory(const std::string& path) {
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// A file written aside, then renamed over the target: readers see the old or the new whole.
bool writeWhole(const std::string& path, const std::string& text) {
  // The process id in the temporary name keeps two processes writing the same record from
  // truncating each other's temporary file.
  const std::string aside = path + ".writing-" + std::to_string(::getpid());
  int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  // Loops because write may take fewer bytes than asked; an interrupted call is retried, and a
  // zero or failed write stops the loop with done short, which fails the whole write.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // fsync comes before the rename so the file that replaces the target already holds all its
  // bytes; the close result is still checked when writing failed.
  bool ok = done == text.size() && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  // On any failure the temporary file is unlinked and the target keeps its previous contents.
  if (ok && ::rename(aside.c_str(), path.c_str()) == 0) return true;
  ::unlink(aside.c_str());
  return false;
}

// A header listed in settings is stored as the setting's key under "setting" and without its
// value, so the Info.plist value never reaches disk; the body is stored as base64 text.
Json requestJson(const URLRequest& request, const std::map<std::string, std::string>& settings) {
  Json headers = Json::array();
  for (const auto& [name, value] : request.allHTTPHeaderFields) {
    auto setting = settings.find(name);
    if (setting != settings.end()) {
      headers.push_back(Json{{"name", name}, {"setting", setting->second}});
    } else {
      headers.push_back(Json{{"name", name}, {"value", value}});
    }
  }
  return Json{{"url", request.url},
              {"method", request.httpMethod},
              {"timeout", request.timeoutInterval},
              {"headers", std::move(headers)},
              {"body", foundation::base64Encode(request.httpBody)}};
}

}  // namespace

std::string_view stateName(TransferRecord::State state) {
  // Anything that is not kPending is named finished.
  return state == TransferRecord::State::kPending ? "pending" : "finished";
}

Json toJson(const TransferRecord& record) {
  Json json{{"task", record.taskIdentifier},
            {"session", record.sessionIdentifier},
            {"state", stateName(record.state)},
            {"request", requestJson(record.request, record.headerSettings)}};
  // result is written only for a record that has one.
  if (record.result) json["result"] = toJson(*record.result);
  return json;
}

foundation::Result<TransferRecord> transferRecordFromJson(const Json& json) {
  foundation::JsonReader reader(json);
  // task and request are required; session defaults to empty and state to pending when they are
  // absent.
  reader.require("task");
  TransferRecord record;
  record.taskIdentifier = reader.unsignedInteger("task", 0);
  reader.require("request");
  record.sessionIdentifier = reader.string("session");
  const std::string state = reader.string("state", "pending");
  // The ok guard keeps an earlier problem from being replaced; an unknown state still fails the
  // read at the end, so the kPending fallback below is never returned for it.
  if (reader.ok() && state != "pending" && state != "finished") {
    reader.fail("state", "expected \"pending\" or \"finished\"");
  }
  record.state =
      state == "finished" ? TransferRecord::State::kFinished : TransferRecord::State::kPending;
  if (auto request = reader.object("request")) {
    record.request.url = request->string("url");
    // Absent members fall back to URLRequest's own defaults, GET and 60 seconds.
    record.request.httpMethod = request->string("method", "GET");
    record.request.timeoutInterval = request->number("timeout", 60);
    const std::string body = request->string("body");
    auto decoded = foundation::base64Decode(body);
    // A body that is not base64 is reported only if the request object had no earlier problem; the
    // body is empty then.
    if (request->ok() && !decoded) request->fail("body", "not base64");
    record.request.httpBody = decoded.value_or("");
    for (foundation::JsonReader& header : request->objects("headers")) {
      header.require("name");
      std::string name = header.string("name");
      // A referenced header comes back with an empty value and its setting key in headerSettings,
      // the form resolvedRequest fills in.
      if (header.has("setting")) {
        record.headerSettings[name] = header.string("setting");
        record.request.allHTTPHeaderFields.emplace_back(name, "");
      } else {
        record.request.allHTTPHeaderFields.emplace_back(name, header.string("value"));
      }
    }
  }
  if (auto result = reader.object("result")) {
    auto event = urlsession::transferEventFrom(*result);
    if (event) record.result = std::move(event).value();
  }
  // Any problem the reader recorded makes the whole record a read-corrupt error, so a partly read
  // record is never returned.
  if (auto problem = reader.problem()) return foundation::cocoaError::readCorrupt(*problem);
  return record;
}

void referToSettings(TransferRecord& record, const foundation::PropertyListDictionary& info) {
  // Empty header values are skipped, so only a non-empty value can match; the first string setting
  // in info's order with the same text wins, e.g. X-Key: abc with ApiKey = abc becomes
  // headerSettings[X-Key] = ApiKey and an empty value.
  for (auto& [name, value] : record.request.allHTTPHeaderFields) {
    if (value.empty()) continue;
    for (const auto& [key, setting] : info) {
      const std::string* text = setting.asString();
      if (text && *text == value) {
        record.headerSettings[name] = key;
        value.clear();
        break;
      }
    }
  }
}

foundation::Result<URLRequest> resolvedRequest(const TransferRecord& record,
                                               const foundation::PropertyListDictionary& info) {
  // Works on a copy, so the stored record keeps its empty values, and only headers named in
  // headerSettings are filled in.
  URLRequest request = record.request;
  for (auto& [name, value] : request.allHTTPHeaderFields) {
    auto reference = record.headerSettings.find(name);
    if (reference == record.headerSettings.end()) continue;
    auto setting = info.find(reference->second);
    const std::string* text = setting == info.end() ? nullptr : setting->second.asString();
    // A missing key and a non-string setting both end up here, and the message names the key,
    // never a value.
    if (!text) {
      return urlError(kURLErrorBadURL, "the header " + name + " names the extension setting " +
                                           reference->second +
                                           ", which the installed Info.plist lacks");
    }
    // The installed Info.plist may have changed since the extension checked it.
    if (!isValidHeaderValue(*text)) {
      return urlError(kURLErrorBadURL, "the header " + name + " names the extension setting " +
                                           reference->second +
                                           ", which holds a carriage return or line feed");
    }
    value = *text;
  }
  // Referenced values were checked above, so a failure here names a header whose own value holds a
  // line break.
  if (auto headers = checkHeaderValues(request); !headers) return headers.error();
  return request;
}

foundation::Result<uint64_t> TransferStore::nextTaskIdentifier() {
  if (!makeDirectory(directory_)) return storeError("cannot create " + directory_);
  const std::string path = directory_ + "/next-task-id";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return storeError("cannot open " + path);
  ::flock(fd, LOCK_EX);
  char buffer[32] = {};
  // At most one byte fewer than the buffer is read into a zeroed buffer, so strtoull always finds
  // a terminating zero.
  ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
  // A counter that is not a number would hand out identifiers of recorded transfers again.
  const std::string_view counter(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  // At most 19 digits keeps the value below 10^19, under the uint64_t maximum, so neither strtoull
  // nor next + 1 can overflow; on this path the file is left untouched.
  if (n < 0 || counter.find_first_not_of("0123456789") != std::string_view::npos ||
      counter.size() > 19) {
    ::flock(fd, LOCK_UN);
    ::close(fd);
    foundation::Error error = urlError(kURLErrorCannotCreateFile);
    error.localizedDescription +=
        " (" + path + " is damaged: not a task number; the device leaves it as it is)";
    return error;
  }
  // An empty file or one holding 0 starts at 1: the first call returns 1 and stores 2, and a file
  // holding 7 returns 7 and stores 8.
  uint64_t next = counter.empty() ? 0 : std::strtoull(buffer, nullptr, 10);
  if (next == 0) next = 1;
  const std::string text = std::to_string(next + 1);
  // Truncating first means a shorter number never keeps trailing digits of a longer one.
  bool ok = ::ftruncate(fd, 0) == 0 &&
            ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
  ::flock(fd, LOCK_UN);
  ::close(fd);
  if (!ok) return storeError("cannot write " + path);
  return next;
}

std::string TransferStore::recordPath(uint64_t taskIdentifier) const {
  return directory_ + "/" + std::to_string(taskIdentifier) + kRecordSuffix;
}

std::string TransferStore::downloadPath(uint64_t taskIdentifier) const {
  return directory_ + "/Downloads/CFNetworkDownload_" + std::to_string(taskIdentifier) + ".tmp";
}

foundation::Result<void> TransferStore::write(const TransferRecord& record) {
  if (!makeDirectory(directory_)) return storeError("cannot create " + directory_);
  // Downloads is created with every record, so the folder downloadPath points into exists once any
  // record was written.
  if (!makeDirectory(directory_ + "/Downloads")) return storeError("cannot create Downloads");
  if (!writeWhole(recordPath(record.taskIdentifier), toJson(record).dump())) {
    return storeError("cannot write the transfer record");
  }
  return {};
}

foundation::Result<std::vector<TransferRecord>> TransferStore::list() const {
  std::vector<TransferRecord> records;
  auto names = foundation::FileSystem::real().list(directory_);
  // Any listing failure, not only a missing folder, gives an empty list.
  if (!names) return records;  // no transfer was ever made
  std::optional<foundation::Error> damaged;
  for (const std::string& name : *names) {
    const size_t suffix = std::strlen(kRecordSuffix);
    // Only one or more decimal digits followed by .json count as a record: 12.json passes, while
    // next-task-id and 12.json.writing-300 are skipped.
    if (name.size() <= suffix ||
        name.compare(name.size() - suffix, std::string::npos, kRecordSuffix) != 0 ||
        name.find_first_not_of("0123456789") != name.size() - suffix) {
      continue;
    }
    const std::string path = directory_ + "/" + name;
    auto text = foundation::readStateFile(path);
    // A file that exists but cannot be read stops the listing with that error.
    if (!text) {
      damaged = text.error();
      break;
    }
    if (!*text) continue;  // delivered and removed while we looked
    auto json = foundation::parseStateObject(**text);
    auto record =
        json ? transferRecordFromJson(*json) : foundation::Result<TransferRecord>(json.error());
    std::string problem = record ? "" : record.error().localizedDescription;
    // The record of task N is N.json: another name would keep it from ever being removed.
    if (record && std::to_string(record->taskIdentifier) + kRecordSuffix != name) {
      // For example 012.json holding task 12 fails here.
      problem = "task: " + std::to_string(record->taskIdentifier) + " is not the task of its name";
    }
    if (!problem.empty()) {
      damaged = foundation::damagedStateFile("the background transfer record", path, problem,
                                             "move it away to drop that transfer");
      // The first bad record ends the loop and its error replaces the whole result; no file is
      // moved or deleted.
      break;
    }
    records.push_back(std::move(record).value());
  }
  if (damaged) return *damaged;
  // Sorted so callers get records in the order their identifiers were handed out, whatever order
  // the listing returned.
  std::sort(records.begin(), records.end(), [](const TransferRecord& a, const TransferRecord& b) {
    return a.taskIdentifier < b.taskIdentifier;
  });
  return records;
}

void TransferStore::remove(uint64_t taskIdentifier) {
  foundation::ignoreResult(foundation::FileSystem::real().remove(recordPath(taskIdentifier)),
                           "a record that stays is delivered again, which its task allows");
}

foundation::Result<uint64_t> ContainerTransferService::submit(const std::string& sessionIdentifier,
                                                              const URLRequest& request) {
  // The identifier is reserved first, so if the write below fails it stays used and is not handed
  // out again.
  auto id = store_.nextTaskIdentifier();
  if (!id) return id.error();
  TransferRecord record;
  record.taskIdentifier = *id;
  record.sessionIdentifier = sessionIdentifier;
  record.request = request;
  // Without an infoDictionary function the headers are written with their values as given.
  if (infoDictionary_) referToSettings(record, infoDictionary_());
  auto written = store_.write(record);
  if (!written) return written.error();
  return *id;
}

}  // namespace urlsession

#include "urlsession/transfer_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "foundation/json.h"

namespace urlsession {
namespace {

using foundation::Json;

constexpr const char* kRecordSuffix = ".json";

foundation::Error storeError(const std::string& what) {
  foundation::Error error = urlError(kURLErrorCannotCreateFile);
  error.localizedDescription += " (" + what + ": " + foundation::errnoDescription(errno) + ")";
  return error;
}

bool makeDirectory(const std::string& path) {
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// A file written aside, then renamed over the target: readers see the old or the new whole.
bool writeWhole(const std::string& path, const std::string& text) {
  const std::string aside = path + ".writing-" + std::to_string(::getpid());
  int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = done == text.size() && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(aside.c_str(), path.c_str()) == 0) return true;
  ::unlink(aside.c_str());
  return false;
}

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
  return state == TransferRecord::State::kPending ? "pending" : "finished";
}

Json toJson(const TransferRecord& record) {
  Json json{{"task", record.taskIdentifier},
            {"session", record.sessionIdentifier},
            {"state", stateName(record.state)},
            {"request", requestJson(record.request, record.headerSettings)}};
  if (record.result) json["result"] = toJson(*record.result);
  return json;
}

std::optional<TransferRecord> transferRecordFromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  auto task = json.find("task");
  auto request = json.find("request");
  if (task == json.end() || !task->is_number_unsigned() || request == json.end() ||
      !request->is_object()) {
    return std::nullopt;
  }
  TransferRecord record;
  record.taskIdentifier = task->get<uint64_t>();
  record.sessionIdentifier = json.value("session", std::string());
  record.state = json.value("state", std::string()) == "finished" ? TransferRecord::State::kFinished
                                                                  : TransferRecord::State::kPending;
  record.request.url = request->value("url", std::string());
  record.request.httpMethod = request->value("method", std::string("GET"));
  record.request.timeoutInterval =
      foundation::numberValue(request->value("timeout", Json(60))).value_or(60);
  record.request.httpBody =
      foundation::base64Decode(request->value("body", std::string())).value_or("");
  for (const Json& header : request->value("headers", Json::array())) {
    if (!header.is_object()) continue;
    std::string name = header.value("name", std::string());
    if (header.contains("setting")) {
      record.headerSettings[name] = header.value("setting", std::string());
      record.request.allHTTPHeaderFields.emplace_back(name, "");
    } else {
      record.request.allHTTPHeaderFields.emplace_back(name, header.value("value", std::string()));
    }
  }
  if (auto result = json.find("result"); result != json.end()) {
    record.result = transferEventFromJson(*result);
  }
  return record;
}

void referToSettings(TransferRecord& record, const foundation::PropertyListDictionary& info) {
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
  URLRequest request = record.request;
  for (auto& [name, value] : request.allHTTPHeaderFields) {
    auto reference = record.headerSettings.find(name);
    if (reference == record.headerSettings.end()) continue;
    auto setting = info.find(reference->second);
    const std::string* text = setting == info.end() ? nullptr : setting->second.asString();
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
  ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
  uint64_t next = n > 0 ? std::strtoull(buffer, nullptr, 10) : 0;
  if (next == 0) next = 1;
  const std::string text = std::to_string(next + 1);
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
  if (!makeDirectory(directory_ + "/Downloads")) return storeError("cannot create Downloads");
  if (!writeWhole(recordPath(record.taskIdentifier), toJson(record).dump())) {
    return storeError("cannot write the transfer record");
  }
  return {};
}

std::vector<TransferRecord> TransferStore::list() const {
  std::vector<TransferRecord> records;
  DIR* dir = ::opendir(directory_.c_str());
  if (!dir) return records;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() <= std::strlen(kRecordSuffix) ||
        name.compare(name.size() - std::strlen(kRecordSuffix), std::string::npos, kRecordSuffix) !=
            0 ||
        name.find_first_not_of("0123456789") != name.size() - std::strlen(kRecordSuffix)) {
      continue;
    }
    std::ifstream file(directory_ + "/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    auto json = foundation::parseJson(text.str());
    if (!json) continue;
    if (auto record = transferRecordFromJson(*json)) records.push_back(std::move(*record));
  }
  ::closedir(dir);
  std::sort(records.begin(), records.end(), [](const TransferRecord& a, const TransferRecord& b) {
    return a.taskIdentifier < b.taskIdentifier;
  });
  return records;
}

void TransferStore::remove(uint64_t taskIdentifier) {
  ::unlink(recordPath(taskIdentifier).c_str());
}

foundation::Result<uint64_t> ContainerTransferService::submit(const std::string& sessionIdentifier,
                                                              const URLRequest& request) {
  auto id = store_.nextTaskIdentifier();
  if (!id) return id.error();
  TransferRecord record;
  record.taskIdentifier = *id;
  record.sessionIdentifier = sessionIdentifier;
  record.request = request;
  if (infoDictionary_) referToSettings(record, infoDictionary_());
  auto written = store_.write(record);
  if (!written) return written.error();
  return *id;
}

}  // namespace urlsession

// The background transfers of a device, as its container keeps them: one JSON record per
// transfer in the device's transfers folder, from the moment a session hands the download over
// ("pending") until the device has performed it ("finished", with its result) and delivered
// its events (the record is then removed). The extension writes pending records through
// ContainerTransferService; the device's transfer service performs and delivers them. Records
// are replaced whole (written aside, then renamed), so a reader never sees half of one; task
// identifiers come from a counter under a file lock, so several processes never share one.
//
// Secrets: a header whose value is one of the extension's own settings (its Info.plist, such
// as ApiKey) is recorded as a reference to that setting, never as the value; the device reads
// the value from the installed Info.plist when it performs the transfer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/json_fwd.h"
#include "foundation/property_list.h"
#include "urlsession/transfer_service.h"
#include "urlsession/url_request.h"

namespace urlsession {

struct TransferRecord {
  enum class State { kPending, kFinished };

  uint64_t taskIdentifier = 0;
  std::string sessionIdentifier;
  State state = State::kPending;
  // Header values named in `headerSettings` are empty here.
  URLRequest request;
  // Header name -> the Info.plist key whose value the header carries.
  std::map<std::string, std::string> headerSettings;
  std::optional<TransferEvent> result;  // once finished
};

std::string_view stateName(TransferRecord::State state);  // "pending", "finished"
foundation::Json toJson(const TransferRecord& record);
// A record as the transfers folder keeps it, every member checked: what is wrong otherwise.
foundation::Result<TransferRecord> transferRecordFromJson(const foundation::Json& json);

// Moves every header whose value equals a non-empty string setting of `info` into
// `headerSettings`, leaving no copy of the value in the record.
void referToSettings(TransferRecord& record, const foundation::PropertyListDictionary& info);
// The request to send: references filled in from `info`. Fails, naming the setting (never a
// value), when a referenced setting is absent, not a string or holds a line break, and naming
// the header when a value of its own holds one.
foundation::Result<URLRequest> resolvedRequest(const TransferRecord& record,
                                               const foundation::PropertyListDictionary& info);

class TransferStore {
 public:
  explicit TransferStore(std::string directory) : directory_(std::move(directory)) {}
  const std::string& directory() const { return directory_; }

  foundation::Result<uint64_t> nextTaskIdentifier();
  foundation::Result<void> write(const TransferRecord& record);
  // Every record, by task identifier. A record that cannot be read back (cut short, damaged,
  // another program's, under another task's name) is an Error naming its file and what is
  // wrong, and the folder is left as it is.
  foundation::Result<std::vector<TransferRecord>> list() const;
  // Removes the record (its downloaded file is the receiver's to remove).
  void remove(uint64_t taskIdentifier);
  // Where the device puts the body of a transfer: a temporary file in the container.
  std::string downloadPath(uint64_t taskIdentifier) const;

 private:
  std::string recordPath(uint64_t taskIdentifier) const;
  std::string directory_;
};

// The production service of the extension process: records each download as pending in the
// device's transfers folder, for the device to perform.
class ContainerTransferService final : public TransferService {
 public:
  ContainerTransferService(std::string transfersDirectory,
                           std::function<foundation::PropertyListDictionary()> infoDictionary)
      : store_(std::move(transfersDirectory)), infoDictionary_(std::move(infoDictionary)) {}

  foundation::Result<uint64_t> submit(const std::string& sessionIdentifier,
                                      const URLRequest& request) override;

 private:
  TransferStore store_;
  std::function<foundation::PropertyListDictionary()> infoDictionary_;
};

}  // namespace urlsession

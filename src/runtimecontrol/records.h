#pragma once

// The records the application, the settings service and the command line exchange over the
// control channel. ToJSON gives each record's JSON value (keys in declared order, empty
// optional keys left out) for base's writer; Read fills a record from an object reader, so a
// caller chooses strict or lenient decoding.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/json_reader.h"

namespace talvor::runtimecontrol {

struct Endpoint {
  std::string url;
  std::string token;
  int pid = 0;  // left out when 0

  bool operator==(const Endpoint&) const = default;
};

struct DictationRequest {
  std::string action;  // "start" or "stop"
  std::string mode_ref;
  std::string llm_mode;
  std::string capture_mode;

  bool operator==(const DictationRequest&) const = default;
};

struct DictationStatus {
  std::string state;  // "idle", "recording" or "processing"
  std::string capture_mode;

  bool operator==(const DictationStatus&) const = default;
};

struct ModeRequest {
  std::string mode_ref;

  bool operator==(const ModeRequest&) const = default;
};

struct ModeStatus {
  std::string mode_id;
  std::string mode_name;

  bool operator==(const ModeStatus&) const = default;
};

struct CleanupRequest {
  bool enabled = false;

  bool operator==(const CleanupRequest&) const = default;
};

struct CleanupStatus {
  bool enabled = false;

  bool operator==(const CleanupStatus&) const = default;
};

base::json::Value ToJSON(const Endpoint& r);
base::json::Value ToJSON(const DictationRequest& r);
base::json::Value ToJSON(const DictationStatus& r);
base::json::Value ToJSON(const ModeRequest& r);
base::json::Value ToJSON(const ModeStatus& r);
base::json::Value ToJSON(const CleanupRequest& r);
base::json::Value ToJSON(const CleanupStatus& r);

// The Go type names readers report in field errors.
inline constexpr std::string_view kEndpointType = "runtimecontrol.Endpoint";
inline constexpr std::string_view kDictationRequestType = "runtimecontrol.DictationRequest";
inline constexpr std::string_view kDictationStatusType = "runtimecontrol.DictationStatus";
inline constexpr std::string_view kModeRequestType = "runtimecontrol.ModeRequest";
inline constexpr std::string_view kModeStatusType = "runtimecontrol.ModeStatus";
inline constexpr std::string_view kCleanupRequestType = "runtimecontrol.CleanupRequest";
inline constexpr std::string_view kCleanupStatusType = "runtimecontrol.CleanupStatus";

void Read(base::json::ObjectReader& r, Endpoint& out);
void Read(base::json::ObjectReader& r, DictationRequest& out);
void Read(base::json::ObjectReader& r, DictationStatus& out);
void Read(base::json::ObjectReader& r, ModeRequest& out);
void Read(base::json::ObjectReader& r, ModeStatus& out);
void Read(base::json::ObjectReader& r, CleanupRequest& out);
void Read(base::json::ObjectReader& r, CleanupStatus& out);

}  // namespace talvor::runtimecontrol

/*
 * Converts each control record to and from base's JSON value. ToJSON inserts keys in a fixed
 * order, using PutIfSet to skip empty strings. Read passes each key and field to the caller's
 * ObjectReader and never calls Finish, so collecting and reporting errors is left to the caller.
 */
#include "runtimecontrol/records.h"

namespace talvor::runtimecontrol {
namespace {

using base::json::Value;

// Only an empty string is skipped; a string of spaces is still written.
void PutIfSet(Value& v, const char* key, const std::string& text) {
  if (!text.empty()) v[key] = text;
}

}  // namespace

Value ToJSON(const Endpoint& r) {
  Value v = Value::object();
  v["url"] = r.url;
  v["token"] = r.token;
  // A zero pid is left out.
  if (r.pid != 0) v["pid"] = r.pid;
  return v;
}

Value ToJSON(const DictationRequest& r) {
  Value v = Value::object();
  v["action"] = r.action;
  PutIfSet(v, "mode_ref", r.mode_ref);
  PutIfSet(v, "llm_mode", r.llm_mode);
  PutIfSet(v, "capture_mode", r.capture_mode);
  return v;
}

Value ToJSON(const DictationStatus& r) {
  Value v = Value::object();
  v["state"] = r.state;
  PutIfSet(v, "capture_mode", r.capture_mode);
  return v;
}

Value ToJSON(const ModeRequest& r) {
  Value v = Value::object();
  PutIfSet(v, "mode_ref", r.mode_ref);
  return v;
}

// Both keys are written even when empty, unlike the other string records.
Value ToJSON(const ModeStatus& r) {
  Value v = Value::object();
  v["mode_id"] = r.mode_id;
  v["mode_name"] = r.mode_name;
  return v;
}

// The cleanup records always carry enabled, including false.
Value ToJSON(const CleanupRequest& r) { return Value{{"enabled", r.enabled}}; }
Value ToJSON(const CleanupStatus& r) { return Value{{"enabled", r.enabled}}; }

void Read(base::json::ObjectReader& r, Endpoint& out) {
  r.Field("url", out.url);
  r.Field("token", out.token);
  r.Field("pid", out.pid);
}

void Read(base::json::ObjectReader& r, DictationRequest& out) {
  r.Field("action", out.action);
  r.Field("mode_ref", out.mode_ref);
  r.Field("llm_mode", out.llm_mode);
  r.Field("capture_mode", out.capture_mode);
}

void Read(base::json::ObjectReader& r, DictationStatus& out) {
  r.Field("state", out.state);
  r.Field("capture_mode", out.capture_mode);
}

void Read(base::json::ObjectReader& r, ModeRequest& out) { r.Field("mode_ref", out.mode_ref); }

void Read(base::json::ObjectReader& r, ModeStatus& out) {
  r.Field("mode_id", out.mode_id);
  r.Field("mode_name", out.mode_name);
}

void Read(base::json::ObjectReader& r, CleanupRequest& out) { r.Field("enabled", out.enabled); }
void Read(base::json::ObjectReader& r, CleanupStatus& out) { r.Field("enabled", out.enabled); }

}  // namespace talvor::runtimecontrol

/*
 * Reads the text around the caret in the focused field. ReadContext asks a FocusReader for JSON
 * and passes it to decodeContextJSON, which parses it, fills the four fields, and returns the
 * empty context on bad JSON, on a type error, or when supported is false. The system reader here
 * always returns none.
 */
#include "smartpaste/context.h"

#include "base/json_decode.h"
#include "base/json_reader.h"

namespace talvor::smartpaste {
namespace {

class NoFocusReader final : public FocusReader {
 public:
  std::optional<std::string> FocusedTextContextJSON() override { return std::nullopt; }
};

}  // namespace

FocusReader& SystemFocusReader() {
  static NoFocusReader reader;
  return reader;
}

PasteContext ReadContext(FocusReader& reader) {
  std::optional<std::string> json = reader.FocusedTextContextJSON();
  if (!json) return PasteContext{};
  return decodeContextJSON(*json);
}

PasteContext decodeContextJSON(std::string_view text) {
  if (text.empty()) return {};
  auto value = base::json::Parse(text);
  if (!value.ok()) return {};
  PasteContext ctx;
  base::json::ObjectReader r(*value, "smartpaste.PasteContext");
  r.Field("before", ctx.Before);
  r.Field("after", ctx.After);
  r.Field("selection_length", ctx.SelectionLength);
  r.Field("supported", ctx.Supported);
  // Unknown keys are ignored, as Unmarshal does; only type errors count.
  if (value->is_object()) {
    for (const auto& item : value->items()) (void)r.Raw(item.key());
  }
  // A context with supported false is returned empty, dropping any before and after text it
  // carried.
  if (r.Finish() || !ctx.Supported) return {};
  // A negative selection length is clamped to 0.
  if (ctx.SelectionLength < 0) ctx.SelectionLength = 0;
  return ctx;
}

}  // namespace talvor::smartpaste

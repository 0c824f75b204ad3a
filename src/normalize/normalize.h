#pragma once

// The deterministic clean-up every transcript passes before the replacements: shared steps,
// then a language's own steps and the shared steps once more. Never fails, keeps no state, and
// the default registry is immutable once built, so any number of threads may use it.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvor::normalize {

// One pure text transformation. The text is taken by value so that a step that changes nothing
// hands the same buffer on.
class Step {
 public:
  virtual ~Step() = default;
  virtual std::string Apply(std::string text) const = 0;
};

using StepPtr = std::shared_ptr<const Step>;

// A function that is a Step.
class StepFunc final : public Step {
 public:
  using Fn = std::function<std::string(std::string)>;
  explicit StepFunc(Fn fn) : fn_(std::move(fn)) {}
  std::string Apply(std::string text) const override { return fn_(std::move(text)); }

 private:
  Fn fn_;
};

StepPtr MakeStep(StepFunc::Fn fn);

// One language's steps, in order.
struct Engine {
  std::vector<StepPtr> steps;
};

class Registry {
 public:
  // text: a transcript; language: a mode's setting ("auto", "en", "pt-BR"...);
  // boundary_offsets: byte offsets into text where transcription windows were joined.
  std::string NormalizeWithBoundaries(std::string_view text, std::string_view language,
                                      std::span<const std::size_t> boundary_offsets) const;

 private:
  friend Registry NewRegistry(std::vector<StepPtr> shared, std::map<std::string, Engine> engines);
  std::string RunShared(std::string text) const;

  std::vector<StepPtr> shared_;
  std::map<std::string, Engine, std::less<>> engines_;
};

// Engines are stored under NormalizeLanguageKey of the key they come with.
Registry NewRegistry(std::vector<StepPtr> shared, std::map<std::string, Engine> engines);

// The twelve shared steps and the en, es, fr, pt, de and ar engines; built on first use.
const Registry& DefaultRegistry();

// "en-US" -> "en", "pt_BR" -> "pt"; "", "auto", "detect" and "global" (any case) -> "".
std::string NormalizeLanguageKey(std::string_view language);

}  // namespace talvor::normalize

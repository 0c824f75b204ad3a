#pragma once

// The credential-store changes one save of the settings page asks for. They are planned in full
// first and applied in two steps around the file write: keys are stored before it, so the new
// file never names a key that is missing; accounts are deleted only after it, so a failed write
// leaves every key the old file still uses.

#include <string>
#include <vector>

#include "config/credentials.h"
#include "config/settings.h"
#include "config/web_config.h"

namespace talvor::config {

struct CredentialSet {
  std::string account;
  std::string value;  // trimmed, not empty

  bool operator==(const CredentialSet&) const = default;
};

struct CredentialPlan {
  std::vector<CredentialSet> sets;   // claude, openai, grok, custom providers; file keys last
  std::vector<std::string> deletes;  // accounts, in the same order

  bool operator==(const CredentialPlan&) const = default;
};

// A key sent with its clear flag is deleted (the flag wins); a key of only blanks changes
// nothing. Each provider to write uses the account of the id it is written with; one whose
// authentication mode is "none" has its account deleted, and so has every provider of
// `current` (the providers in force) that is no longer written.
CredentialPlan PlanCredentialUpdates(const std::vector<WebProviderEntry>& entries,
                                     const std::vector<LLMProviderRaw>& current,
                                     const WebConfig& cfg);

// Keys still written in the current file, which a load could not move into the store, would be
// lost with a rewrite that writes no key: they are stored first, as that move stores them,
// unless the plan already sets or deletes the account.
void PlanInlineKeyMoves(CredentialPlan& plan, const Raw& current);

// Stores the keys in order; the first error is returned and the rest are not stored.
base::Error StoreCredentials(CredentialStore& store, const std::vector<CredentialSet>& sets);

// Deletes every account, also past a failure; the first error is returned.
base::Error DeleteCredentials(CredentialStore& store, const std::vector<std::string>& accounts);

}  // namespace talvor::config

#pragma once

// Output descriptors of the history records the collection, rule and semantic tools answer
// with, keyed as their JSON forms.

#include "mcp/schema.h"

namespace talvor::mcp {

Field CollectionRecord(std::string key = {});
Field CollectionRuleRecord(std::string key = {});
Field CollectionRuleMatchRecord(std::string key = {});
Field CollectionRuleApplyResultRecord();
Field SemanticIndexStatusRecord(std::string key = {});
Field SemanticIndexBuildResultRecord();
Field SemanticCollectionProfileRecord();
Field CollectionSummaryRecord();
// The output of a tool answering an object it builds itself: any keys.
Field HandlerBuiltObject();

}  // namespace talvor::mcp

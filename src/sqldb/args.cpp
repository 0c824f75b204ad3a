/*
 * Builds Arg views over owned Values; the Values must outlive the returned list.
 */
#include "sqldb/args.h"

namespace talvor::sqldb {

std::vector<Arg> ArgsOf(std::span<const Value> values) {
  std::vector<Arg> out;
  out.reserve(values.size());
  for (const Value& v : values) out.emplace_back(v);
  return out;
}

}  // namespace talvor::sqldb

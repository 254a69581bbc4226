/*
 * Turns the rows of the instrument families into two tables looked up by protocol id. Both
 * derivations walk the rows through ForEachProtocol, which checks each row before handing it on,
 * so an id out of range or claimed twice throws and no table is returned.
 */
#include "access/job_table.h"

#include <stdexcept>
#include <string>

namespace kx {

namespace {

template <typename Fn>
void ForEachProtocol(std::span<const FamilyRow> families, Fn fn) {
  // Name of the family that claimed each id; the braces set every entry to null, which the
  // duplicate test below reads as unclaimed.
  std::array<const char*, kProtocolIdCount> owner{};
  for (const FamilyRow& family : families) {
    for (const ProtocolRow& row : family.protocols) {
      if (row.protocolId < 0 || row.protocolId >= kProtocolIdCount) {
        throw std::logic_error(std::string("Bad protocol id in the row of ") + family.name);
      }
      const auto id = static_cast<std::size_t>(row.protocolId);
      if (owner[id] != nullptr) {
        throw std::logic_error("Protocol " + std::to_string(row.protocolId) + " named by " + owner[id] + " and " +
                               family.name);
      }
      owner[id] = family.name;
      fn(row);
    }
  }
}

}  // namespace

JobTable DeriveJobTable(std::span<const FamilyRow> families) {
  JobTable table{};
  ForEachProtocol(families, [&](const ProtocolRow& row) {
    // A row lists its routines by access type; here they become one column of the table.
    for (int type = 0; type < kAccessTypeCount; ++type) {
      table[static_cast<std::size_t>(type)][static_cast<std::size_t>(row.protocolId)] =
          row.routines[static_cast<std::size_t>(type)];
    }
  });
  return table;
}

ProtocolTraitsTable DeriveProtocolTraits(std::span<const FamilyRow> families) {
  ProtocolTraitsTable traits{};
  ForEachProtocol(families, [&](const ProtocolRow& row) {
    traits[static_cast<std::size_t>(row.protocolId)] = {row.line, row.sourceKind};
  });
  return traits;
}

}  // namespace kx

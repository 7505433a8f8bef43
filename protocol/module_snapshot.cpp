#include "protocol/module_snapshot.hpp"

namespace kelvra {

namespace {

std::uint32_t differing(const Flags20* before, const Flags20& after) {
  std::uint32_t mask = 0;
  for (int n = 1; n <= kPoints; ++n) {
    if (!before || (*before)[n] != after[n]) mask |= 1u << (n - 1);
  }
  return mask;
}

}  // namespace

StateChanges changes_between(const ModuleSnapshot& before, const ModuleSnapshot& after) {
  StateChanges changes;
  changes.link = before.link_up != after.link_up;
  changes.silence = before.silent != after.silent;
  changes.known = before.status.has_value() != after.status.has_value();
  if (after.status) {
    const Retorno_Modulo* was = before.status ? &*before.status : nullptr;
    changes.inputs = differing(was ? &was->Entradas : nullptr, after.status->Entradas);
    changes.outputs = differing(was ? &was->Saidas : nullptr, after.status->Saidas);
  }
  return changes;
}

}  // namespace kelvra

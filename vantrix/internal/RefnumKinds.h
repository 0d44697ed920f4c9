// vantrix/internal/RefnumKinds.h - the registration of each refnum family's
// factories, run once by RegisterRefnumFactories.
#pragma once

namespace vantrix_internal {

void RegisterSimpleRefnumFactories();
void RegisterContainerRefnumFactories();

}  // namespace vantrix_internal

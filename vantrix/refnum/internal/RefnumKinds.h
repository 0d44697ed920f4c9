// vantrix/refnum/internal/RefnumKinds.h - the registration of each refnum and OMId
// family's factories, run once by RegisterRefnumFactories and
// RegisterOMIdFactories.
#pragma once

namespace vantrix_internal {

void RegisterSimpleRefnumFactories();
void RegisterContainerRefnumFactories();
void RegisterOMIdRefnumFactories();
void RegisterIOAndUserDefinedRefnumFactories();
void RegisterIOOMIdFactory();
void RegisterUserDefinedOMIdFactory();
void RegisterIVIOMIdFactory();
void RegisterEventRegOMIdFactory();
void RegisterAutoOMIdFactory();

}  // namespace vantrix_internal

/*
 * Adds the tests' Qt environment during static initialization.
 */
#include "Platform.h"
#include "QtTestEnvironment.h"

namespace {

// The pointer's initialization is what runs the call.
const auto* const environment = quibbet::addQtTestEnvironment<quibbet::TApplication>();

}  // namespace

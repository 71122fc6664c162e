#pragma once
// Registers the seams between the subsystems, once, before start-up runs.

namespace tdv::app {

void wireApplication();

}  // namespace tdv::app

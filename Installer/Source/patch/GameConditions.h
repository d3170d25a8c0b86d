// The patch support's say in the install script's system conditions.
#pragma once

class Conditions;

// Offered the conditions after the system ones are detected; the installed game adds
// none on this platform.
void SetGameConditions(Conditions& conditions);

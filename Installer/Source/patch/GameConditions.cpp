/*
 * Leaves the conditions it is offered unchanged, whatever they hold.
 */
#include "patch/GameConditions.h"

void SetGameConditions(Conditions& /*conditions*/) {}

// For tests: the user's "Skip Warnings" holds for the rest of the run.
#pragma once

void ResumeFilenameCaseWarningsForTesting();

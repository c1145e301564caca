// The software output's classes, built into the engine tests from the plug-in's own sources: the
// plug-in keeps its classes hidden, and a test that gives the output a clock of its own needs the
// class itself. The plug-in's copies stay hidden in it, so the two never meet.
#include "../../plugins/software/VNKSoftwareFrameLog.cpp"
#include "../../plugins/software/VNKSoftwareFrameSlots.cpp"
#include "../../plugins/software/VNKSoftwareOutput.cpp"
#include "../../plugins/software/VNKSoftwareOutputClock.cpp"
#include "../../plugins/software/VNKSoftwareOutputSettingsViewController.cpp"

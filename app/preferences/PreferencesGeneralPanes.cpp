#include "PreferencesGeneralPanes.h"

// Placeholder until the panes land.
PreferencesGeneralPanes::PreferencesGeneralPanes(const PreferencesServices& services, QObject* parent)
    : QObject(parent), services_(services) {}
PreferencesGeneralPanes::~PreferencesGeneralPanes() = default;
void PreferencesGeneralPanes::disableUnavailableSwitches() {}
void PreferencesGeneralPanes::enableDisableLogoOverlayItems() {}
void PreferencesGeneralPanes::fillFromDefaults() {}
void PreferencesGeneralPanes::windowWillClose() {}
void PreferencesGeneralPanes::showGraphicsPane(bool smartEnabled) { (void)smartEnabled; }

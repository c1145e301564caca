#include "VNKLiveInputViewController.h"

// Placeholder until the pane lands.
VNKLiveInputViewController::VNKLiveInputViewController(const PreferencesServices& services, QObject* parent)
    : QObject(parent), services_(services) {}
VNKLiveInputViewController::~VNKLiveInputViewController() = default;

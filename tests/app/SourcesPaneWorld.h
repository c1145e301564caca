#pragma once

#include "NotificationCenter.h"
#include "PreferencesServices.h"
#include "ScriptedAlertPresenter.h"
#include "UserDefaults.h"
#include "VNKLiveSourceController.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class VNKDeviceInput;

// What the preference panes run on in tests: private defaults, notification centre and scripted
// alerts, a live-source list of their own, and the services over them. The inputs the panes see
// are `listInputs`'s; the list binds a source by name through `inputWithName` (none by default).
// Both are read when asked, so a fixture may set them after construction.
struct SourcesPaneWorld {
  SourcesPaneWorld() {
    VNKLiveSourceController::Environment environment;
    environment.defaults = &defaults;
    environment.notificationCenter = &center;
    environment.inputWithName = [this](const QString& name) { return inputWithName(name); };
    controller = std::make_unique<VNKLiveSourceController>(environment);
    services.defaults = &defaults;
    services.center = &center;
    services.alertPresenter = [this] { return &presenter; };
    services.availableInputs = [this] { return listInputs(); };
    services.liveSourceController = controller.get();
  }
  SourcesPaneWorld(const SourcesPaneWorld&) = delete;
  SourcesPaneWorld& operator=(const SourcesPaneWorld&) = delete;

  std::function<QList<std::shared_ptr<VNKDeviceInput>>()> listInputs = [] {
    return QList<std::shared_ptr<VNKDeviceInput>>();
  };
  std::function<std::shared_ptr<VNKDeviceInput>(const QString&)> inputWithName = [](const QString&) {
    return std::shared_ptr<VNKDeviceInput>();
  };
  UserDefaults defaults{QString()};
  NotificationCenter center;
  ScriptedAlertPresenter presenter;
  std::unique_ptr<VNKLiveSourceController> controller;
  PreferencesServices services;
};

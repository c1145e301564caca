#pragma once

// The switcher library's interfaces, in the shape the program's controller expects: reference-
// counted objects found by 16-byte interface identifiers, properties and events named by FourCC
// codes, result codes negative for failure. Our own definitions; behind them the switcher's
// network protocol (SwitcherDiscovery.h).
//
// Threads: every getter and setter may be called from any thread; getters read the state as of the
// last event delivered. Callbacks are called on the library's event thread, one at a time, in the
// order the switcher reported the changes, each after its change is applied; while a callback runs
// the event thread waits (the socket keeps being served). A callback object is held (AddRef) while
// the library may still call it, so removing it leaves it alive until the library lets it go.

#include "FourCC.h"

#include <QString>

#include <array>
#include <cstdint>

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = HRESULT(0x80000001u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x80000002u);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80000003u);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80000004u);
constexpr HRESULT E_POINTER = HRESULT(0x80000005u);
constexpr HRESULT E_FAIL = HRESULT(0x80000008u);

// A 16-byte interface identifier, passed by value.
struct REFIID {
  std::array<uint8_t, 16> bytes{};
  friend bool operator==(const REFIID&, const REFIID&) = default;
};

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

// 00000000-0000-0000-C000-000000000046
constexpr REFIID IID_IUnknown{{0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Identifiers of our interfaces: "CDSW" then a running number.
constexpr REFIID makeSwitcherIID(uint8_t n) { return REFIID{{'C', 'D', 'S', 'W', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, n}}; }
constexpr REFIID IID_IBMDSwitcherDiscovery = makeSwitcherIID(1);
constexpr REFIID IID_IBMDSwitcher = makeSwitcherIID(2);
constexpr REFIID IID_IBMDSwitcherCallback = makeSwitcherIID(3);
constexpr REFIID IID_IBMDSwitcherInputIterator = makeSwitcherIID(4);
constexpr REFIID IID_IBMDSwitcherInput = makeSwitcherIID(5);
constexpr REFIID IID_IBMDSwitcherInputCallback = makeSwitcherIID(6);
constexpr REFIID IID_IBMDSwitcherInputAux = makeSwitcherIID(7);
constexpr REFIID IID_IBMDSwitcherInputAuxCallback = makeSwitcherIID(8);
constexpr REFIID IID_IBMDSwitcherMixEffectBlockIterator = makeSwitcherIID(9);
constexpr REFIID IID_IBMDSwitcherMixEffectBlock = makeSwitcherIID(10);
constexpr REFIID IID_IBMDSwitcherMixEffectBlockCallback = makeSwitcherIID(11);
constexpr REFIID IID_IBMDSwitcherTransitionParameters = makeSwitcherIID(12);
constexpr REFIID IID_IBMDSwitcherDownstreamKeyIterator = makeSwitcherIID(13);
constexpr REFIID IID_IBMDSwitcherDownstreamKey = makeSwitcherIID(14);
constexpr REFIID IID_IBMDSwitcherDownstreamKeyCallback = makeSwitcherIID(15);
constexpr REFIID IID_IBMDSwitcherAudioMixer = makeSwitcherIID(16);
constexpr REFIID IID_IBMDSwitcherAudioInputIterator = makeSwitcherIID(17);
constexpr REFIID IID_IBMDSwitcherAudioInput = makeSwitcherIID(18);
constexpr REFIID IID_IBMDSwitcherAudioInputCallback = makeSwitcherIID(19);

using BMDSwitcherInputId = int64_t;

// Why a connection failed.
enum BMDSwitcherConnectToFailure : uint32_t {
  bmdSwitcherConnectToFailureNoResponse = fourCC("cfnr"),
  bmdSwitcherConnectToFailureIncompatibleFirmware = fourCC("cfif"),
  bmdSwitcherConnectToFailureCorruptData = fourCC("cfcd"),
  bmdSwitcherConnectToFailureStateSync = fourCC("cfss"),
  bmdSwitcherConnectToFailureStateSyncTimedOut = fourCC("cfst"),
  // The switcher refused the session (all its sessions taken).
  bmdSwitcherConnectToFailureSwitcherFull = fourCC("cffl"),
};

// Switcher events.
constexpr uint32_t bmdSwitcherEventTypeDisconnected = fourCC("sedi");

// Input properties and events.
constexpr uint32_t bmdSwitcherInputPropertyIdPortType = fourCC("prtp");  // integer: a port type below
constexpr uint32_t bmdSwitcherInputPropertyIdLongName = fourCC("lgnm");  // text; also its event
constexpr uint32_t bmdSwitcherInputPropertyIdShortName = fourCC("stnm");
// Port types.
constexpr uint32_t bmdSwitcherPortTypeExternal = fourCC("extn");
constexpr uint32_t bmdSwitcherPortTypeBlack = fourCC("blak");
constexpr uint32_t bmdSwitcherPortTypeColorBars = fourCC("colb");
constexpr uint32_t bmdSwitcherPortTypeColorGenerator = fourCC("colg");
constexpr uint32_t bmdSwitcherPortTypeMediaPlayerFill = fourCC("mpfl");
constexpr uint32_t bmdSwitcherPortTypeMediaPlayerCut = fourCC("mpct");
constexpr uint32_t bmdSwitcherPortTypeSuperSource = fourCC("ssrc");
constexpr uint32_t bmdSwitcherPortTypeMixEffectBlockOutput = fourCC("mebo");
constexpr uint32_t bmdSwitcherPortTypeAuxOutput = fourCC("auxo");
constexpr uint32_t bmdSwitcherPortTypeKeyCutOutput = fourCC("kcto");
constexpr uint32_t bmdSwitcherPortTypeMultiview = fourCC("mltv");
constexpr uint32_t bmdSwitcherPortTypeUnknown = fourCC("unkn");

// Aux output events.
constexpr uint32_t bmdSwitcherInputAuxEventTypeInputSourceChanged = fourCC("ipsC");

// Mix-effect block properties (also the names of their change events) and the extra event.
constexpr uint32_t bmdSwitcherMixEffectBlockPropertyIdProgramInput = fourCC("pgip");     // integer
constexpr uint32_t bmdSwitcherMixEffectBlockPropertyIdPreviewInput = fourCC("pvip");     // integer
constexpr uint32_t bmdSwitcherMixEffectBlockPropertyIdTransitionPosition = fourCC("tsps");  // float 0..1
constexpr uint32_t bmdSwitcherMixEffectBlockPropertyIdTransitionFramesRemaining = fourCC("tfrm");  // integer
constexpr uint32_t bmdSwitcherMixEffectBlockPropertyIdInTransition = fourCC("iits");    // flag (integer 0/1)
constexpr uint32_t bmdSwitcherMixEffectBlockPropertyIdPreviewLive = fourCC("pvlv");     // flag
// Next-transition selection bits.
constexpr uint32_t bmdSwitcherTransitionSelectionBackground = 1u << 0;
constexpr uint32_t bmdSwitcherTransitionSelectionKey1 = 1u << 1;

// Downstream key events.
constexpr uint32_t bmdSwitcherDownstreamKeyEventTypeOnAirChanged = fourCC("onaC");

// Classic audio mixer.
constexpr uint32_t bmdSwitcherAudioInputTypeExternal = fourCC("adin");
constexpr uint32_t bmdSwitcherAudioInputTypeEmbeddedWithVideo = fourCC("embd");
constexpr uint32_t bmdSwitcherAudioInputTypeMediaPlayer = fourCC("admp");
constexpr uint32_t bmdSwitcherAudioMixOptionOff = fourCC("offf");
constexpr uint32_t bmdSwitcherAudioMixOptionOn = fourCC("onon");
constexpr uint32_t bmdSwitcherAudioMixOptionAudioFollowVideo = fourCC("afvd");
constexpr uint32_t bmdSwitcherAudioInputEventTypeIsMixedInChanged = fourCC("imiC");
constexpr uint32_t bmdSwitcherAudioInputEventTypeMixOptionChanged = fourCC("amoC");

// Callbacks (the program implements them).
class IBMDSwitcherCallback : public IUnknown {
 public:
  virtual HRESULT Notify(uint32_t eventType) = 0;
};
class IBMDSwitcherInputCallback : public IUnknown {
 public:
  virtual HRESULT Notify(uint32_t eventType) = 0;
};
class IBMDSwitcherInputAuxCallback : public IUnknown {
 public:
  virtual HRESULT Notify(uint32_t eventType) = 0;
};
class IBMDSwitcherMixEffectBlockCallback : public IUnknown {
 public:
  virtual HRESULT Notify(uint32_t eventType) = 0;
};
class IBMDSwitcherDownstreamKeyCallback : public IUnknown {
 public:
  virtual HRESULT Notify(uint32_t eventType) = 0;
};
class IBMDSwitcherAudioInputCallback : public IUnknown {
 public:
  virtual HRESULT Notify(uint32_t eventType) = 0;
  // Level meters; the library sends none.
  virtual HRESULT LevelNotification(double left, double right, double peakLeft, double peakRight) = 0;
};

// Library objects. Iterators answer S_OK with the next object (held for the caller) and any other
// result at the end.
class IBMDSwitcherInput : public IUnknown {
 public:
  virtual HRESULT GetInputId(BMDSwitcherInputId* id) = 0;
  virtual HRESULT GetInt(uint32_t propertyId, int64_t* value) = 0;
  virtual HRESULT GetString(uint32_t propertyId, QString* value) = 0;
  virtual HRESULT AddCallback(IBMDSwitcherInputCallback* callback) = 0;
  virtual HRESULT RemoveCallback(IBMDSwitcherInputCallback* callback) = 0;
  // QueryInterface(IID_IBMDSwitcherInputAux) succeeds for aux outputs.
};
class IBMDSwitcherInputAux : public IUnknown {
 public:
  virtual HRESULT GetInputSource(BMDSwitcherInputId* source) = 0;
  virtual HRESULT SetInputSource(BMDSwitcherInputId source) = 0;
  virtual HRESULT AddCallback(IBMDSwitcherInputAuxCallback* callback) = 0;
  virtual HRESULT RemoveCallback(IBMDSwitcherInputAuxCallback* callback) = 0;
};
class IBMDSwitcherInputIterator : public IUnknown {
 public:
  virtual HRESULT Next(IBMDSwitcherInput** input) = 0;
};
class IBMDSwitcherTransitionParameters : public IUnknown {
 public:
  virtual HRESULT GetNextTransitionSelection(uint32_t* selection) = 0;
  virtual HRESULT SetNextTransitionSelection(uint32_t selection) = 0;
};
class IBMDSwitcherMixEffectBlock : public IUnknown {
 public:
  virtual HRESULT GetInt(uint32_t propertyId, int64_t* value) = 0;
  virtual HRESULT SetInt(uint32_t propertyId, int64_t value) = 0;  // 'pgip', 'pvip'
  virtual HRESULT GetFloat(uint32_t propertyId, double* value) = 0;
  virtual HRESULT GetFlag(uint32_t propertyId, bool* value) = 0;
  virtual HRESULT PerformCut() = 0;
  virtual HRESULT PerformAutoTransition() = 0;
  virtual HRESULT AddCallback(IBMDSwitcherMixEffectBlockCallback* callback) = 0;
  virtual HRESULT RemoveCallback(IBMDSwitcherMixEffectBlockCallback* callback) = 0;
  // QueryInterface(IID_IBMDSwitcherTransitionParameters) gives its transition parameters.
};
class IBMDSwitcherMixEffectBlockIterator : public IUnknown {
 public:
  virtual HRESULT Next(IBMDSwitcherMixEffectBlock** block) = 0;
};
class IBMDSwitcherDownstreamKey : public IUnknown {
 public:
  virtual HRESULT GetOnAir(bool* onAir) = 0;
  virtual HRESULT SetOnAir(bool onAir) = 0;
  virtual HRESULT AddCallback(IBMDSwitcherDownstreamKeyCallback* callback) = 0;
  virtual HRESULT RemoveCallback(IBMDSwitcherDownstreamKeyCallback* callback) = 0;
};
class IBMDSwitcherDownstreamKeyIterator : public IUnknown {
 public:
  virtual HRESULT Next(IBMDSwitcherDownstreamKey** key) = 0;
};
class IBMDSwitcherAudioInput : public IUnknown {
 public:
  virtual HRESULT GetType(uint32_t* type) = 0;
  virtual HRESULT GetMixOption(uint32_t* mixOption) = 0;
  virtual HRESULT SetMixOption(uint32_t mixOption) = 0;
  virtual HRESULT IsMixedIn(bool* mixedIn) = 0;
  virtual HRESULT AddCallback(IBMDSwitcherAudioInputCallback* callback) = 0;
  virtual HRESULT RemoveCallback(IBMDSwitcherAudioInputCallback* callback) = 0;
};
class IBMDSwitcherAudioInputIterator : public IUnknown {
 public:
  virtual HRESULT Next(IBMDSwitcherAudioInput** input) = 0;
};
class IBMDSwitcherAudioMixer : public IUnknown {
 public:
  // CreateIterator(IID_IBMDSwitcherAudioInputIterator, ...)
  virtual HRESULT CreateIterator(REFIID iid, void** iterator) = 0;
};
class IBMDSwitcher : public IUnknown {
 public:
  virtual HRESULT GetProductName(QString* name) = 0;
  virtual HRESULT AddCallback(IBMDSwitcherCallback* callback) = 0;
  virtual HRESULT RemoveCallback(IBMDSwitcherCallback* callback) = 0;
  // IID_IBMDSwitcherInputIterator, IID_IBMDSwitcherMixEffectBlockIterator,
  // IID_IBMDSwitcherDownstreamKeyIterator; E_NOINTERFACE for anything else.
  virtual HRESULT CreateIterator(REFIID iid, void** iterator) = 0;
  // QueryInterface(IID_IBMDSwitcherAudioMixer) succeeds only for a switcher with a classic mixer.
};
class IBMDSwitcherDiscovery : public IUnknown {
 public:
  // Connects to the switcher at `address` and answers once its whole state has arrived; blocks
  // until then, or until the attempt failed (`failReason` tells why).
  virtual HRESULT ConnectTo(const QString& address, IBMDSwitcher** switcher, BMDSwitcherConnectToFailure* failReason) = 0;
};

/*
 * Declares the binary interface between a host and a plug-in's edit controller. The host reads
 * parameters through IEditController, passes in an IComponentHandler and asks for a view; the
 * controller reports user edits and restart requests back through that handler. The order of the
 * virtual functions is the table layout, so adding, removing or moving one breaks binaries built
 * against it.
 */
#pragma once
// The editing side of a plug-in: parameters, the host's component handler and the view.

#include "kesmor/vst3abi/processor.h"
#include "kesmor/vst3abi/view.h"

namespace kesmor::vst3abi {

using UnitID = int32;
using KnobMode = int32;
inline constexpr UnitID kRootUnitId = 0;

// Crosses the binary interface, so field order and sizes are fixed. Each string takes 256 bytes:
// 128 UTF-16 units, terminator included.
struct ParameterInfo {
    enum ParameterFlags : int32 {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // n steps give n + 1 values: 3 means normalized 0, 1/3, 2/3 and 1.
    int32 stepCount;  // 0 continuous, 1 toggle, n discrete steps
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

// Bits to be combined for restartComponent: changed values and latency together are 4 | 8 = 12.
enum RestartFlags : int32 {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
};

class IComponentHandler : public FUnknown {
public:
    // One user gesture is a beginEdit, its performEdit calls and an endEdit, all with the same id.
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue value_normalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32 flags) = 0;
    static constexpr Uid iid = make_uid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
};

class IEditController : public IPluginBase {
public:
    // Takes the processor's state, while setState and getState carry the controller's own.
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 param_index, ParameterInfo& info) = 0;
    // The array parameter is really a pointer, so the compiler does not check that the caller's
    // buffer holds 128 units.
    virtual tresult getParamStringByValue(ParamID id, ParamValue value_normalized, String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& value_normalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue value_normalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plain_value) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* createView(FIDString name) = 0;
    static constexpr Uid iid = make_uid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
};

// Derives from FUnknown, not from IEditController, so it has its own table and is obtained by its
// own id through queryInterface.
class IEditController2 : public FUnknown {
public:
    virtual tresult setKnobMode(KnobMode mode) = 0;
    virtual tresult openHelp(TBool only_check) = 0;
    virtual tresult openAboutBox(TBool only_check) = 0;
    static constexpr Uid iid = make_uid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
};

}  // namespace kesmor::vst3abi

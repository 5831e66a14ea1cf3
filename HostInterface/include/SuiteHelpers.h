// Acquisition and release of host suites for plug-in code: a scoped holder
// that throws when a suite is missing, a lazy handler for the project
// suites, and a plain acquire/release pair that reports through the output
// record instead of throwing.
#pragma once

#include <cstdio>

#include "HostEffect.h"
#include "HostSuites.h"

namespace suite_detail {
// Places a message for the host's error dialog; truncates, never overruns.
inline void reportMessage(PF_OutData* out_data, const char* message) {
    if (out_data == nullptr) return;
    if (message != nullptr) {
        std::snprintf(out_data->return_msg, sizeof out_data->return_msg, "%s", message);
    }
    out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
}

// The suite's function table, or nullptr when there is no basic suite or
// the host has no suite of that name and version.
inline const void* acquireFrom(const SPBasicSuite* basic, const char* name, A_long version) {
    const void* acquired = nullptr;
    if (basic == nullptr || basic->AcquireSuite(name, version, &acquired) != 0) return nullptr;
    return acquired;
}
}  // namespace suite_detail

// Returns 0 with *suite set, or PF_Err_BAD_CALLBACK_PARAM with the message
// placed in out_data (and the display-error flag set) when the host lacks
// the suite.
inline PF_Err AEFX_AcquireSuite(PF_InData* in_data, PF_OutData* out_data, const char* name,
                                A_long version, const char* error_message, void** suite) {
    const void* acquired = in_data != nullptr && suite != nullptr
                               ? suite_detail::acquireFrom(in_data->pica_basicP, name, version)
                               : nullptr;
    if (acquired == nullptr) {
        suite_detail::reportMessage(out_data, error_message);
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *suite = const_cast<void*>(acquired);
    return PF_Err_NONE;
}

inline PF_Err AEFX_ReleaseSuite(PF_InData* in_data, PF_OutData* out_data, const char* name,
                                A_long version, const char* error_message) {
    if (in_data == nullptr || in_data->pica_basicP == nullptr ||
        in_data->pica_basicP->ReleaseSuite(name, version) != 0) {
        suite_detail::reportMessage(out_data, error_message);
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    return PF_Err_NONE;
}

// Holds one suite for the lifetime of the object. A missing suite throws
// A_Err_MISSING_SUITE (as an A_Err); the message goes to out_data only when
// one is given.
template <typename SuiteType>
class AEFX_SuiteScoper {
public:
    AEFX_SuiteScoper(const PF_InData* in_data, const char* name, A_long version,
                     PF_OutData* out_data = nullptr, const char* error_message = nullptr)
        : basic_(in_data != nullptr ? in_data->pica_basicP : nullptr),
          name_(name),
          version_(version) {
        const void* acquired = suite_detail::acquireFrom(basic_, name_, version_);
        if (acquired == nullptr) {
            suite_detail::reportMessage(out_data, error_message);
            throw static_cast<A_Err>(A_Err_MISSING_SUITE);
        }
        suite_ = static_cast<const SuiteType*>(acquired);
    }
    ~AEFX_SuiteScoper() { basic_->ReleaseSuite(name_, version_); }

    AEFX_SuiteScoper(const AEFX_SuiteScoper&) = delete;
    AEFX_SuiteScoper& operator=(const AEFX_SuiteScoper&) = delete;

    const SuiteType* operator->() const { return suite_; }
    const SuiteType* get() const { return suite_; }

private:
    SPBasicSuite* basic_;
    const char* name_;
    A_long version_;
    const SuiteType* suite_ = nullptr;
};

// The project suites, each acquired at first use and released by the
// destructor. A missing suite (or a missing basic suite) throws
// PF_Err_BAD_CALLBACK_PARAM as an A_Err. Each accessor is named for the
// suite revision it returns; its comment gives the name and version number
// it is acquired by.
class AEGP_SuiteHandler {
public:
    explicit AEGP_SuiteHandler(const SPBasicSuite* basic) : basic_(basic) {}
    ~AEGP_SuiteHandler() {
        release(pfInterface_, kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1);
        release(layer_, kAEGPLayerSuite, kAEGPLayerSuiteVersion1);
        release(comp_, kAEGPCompSuite, kAEGPCompSuiteVersion1);
        release(item_, kAEGPItemSuite, kAEGPItemSuiteVersion8);
    }

    AEGP_SuiteHandler(const AEGP_SuiteHandler&) = delete;
    AEGP_SuiteHandler& operator=(const AEGP_SuiteHandler&) = delete;

    // "AEGP PF Interface Suite" version 1.
    const AEGP_PFInterfaceSuite1* PFInterfaceSuite1() const {
        return acquire(pfInterface_, kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1);
    }
    // "AEGP Layer Suite" version 5.
    const AEGP_LayerSuite1* LayerSuite1() const {
        return acquire(layer_, kAEGPLayerSuite, kAEGPLayerSuiteVersion1);
    }
    // "AEGP Comp Suite" version 4.
    const AEGP_CompSuite1* CompSuite1() const {
        return acquire(comp_, kAEGPCompSuite, kAEGPCompSuiteVersion1);
    }
    // "AEGP Item Suite" version 13.
    const AEGP_ItemSuite8* ItemSuite8() const {
        return acquire(item_, kAEGPItemSuite, kAEGPItemSuiteVersion8);
    }

private:
    template <typename SuiteType>
    const SuiteType* acquire(const SuiteType*& slot, const char* name, A_long version) const {
        if (slot == nullptr) {
            const void* acquired = suite_detail::acquireFrom(basic_, name, version);
            if (acquired == nullptr) throw static_cast<A_Err>(PF_Err_BAD_CALLBACK_PARAM);
            slot = static_cast<const SuiteType*>(acquired);
        }
        return slot;
    }
    template <typename SuiteType>
    void release(const SuiteType* slot, const char* name, A_long version) {
        if (slot != nullptr) basic_->ReleaseSuite(name, version);
    }

    const SPBasicSuite* basic_;
    mutable const AEGP_PFInterfaceSuite1* pfInterface_ = nullptr;
    mutable const AEGP_LayerSuite1* layer_ = nullptr;
    mutable const AEGP_CompSuite1* comp_ = nullptr;
    mutable const AEGP_ItemSuite8* item_ = nullptr;
};

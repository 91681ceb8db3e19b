// The firewall's rules, read (never changed) through the Windows Firewall API.
// clang-format off
#include <windows.h>
#include <initguid.h>
#include <netfw.h>
#include <oleauto.h>
// clang-format on

#include <string>

#include "gateway/firewall.h"
#include "os/codepage.h"

namespace {

// Rules read at most: a machine has some hundreds; the bound keeps a damaged store from
// holding the start.
const int kMostRules = 20000;

// One reference of a COM interface, released with it.
template <typename Interface>
class ComReference {
public:
    ComReference() = default;
    ~ComReference() {
        if (m_pointer)
            m_pointer->Release();
    }
    ComReference(const ComReference&) = delete;
    ComReference& operator=(const ComReference&) = delete;
    Interface** Out() { return &m_pointer; }
    Interface* operator->() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }

private:
    Interface* m_pointer = nullptr;
};

// A string that the API hands over, freed with it.
class OwnedString {
public:
    OwnedString() = default;
    ~OwnedString() { SysFreeString(m_text); }
    OwnedString(const OwnedString&) = delete;
    OwnedString& operator=(const OwnedString&) = delete;
    BSTR* Out() { return &m_text; }
    std::string Utf8() const {
        return m_text ? Utf8FromWide(std::wstring(m_text, SysStringLen(m_text))) : std::string();
    }

private:
    BSTR m_text = nullptr;
};

class VariantValue {
public:
    VariantValue() { VariantInit(&m_value); }
    ~VariantValue() { VariantClear(&m_value); }
    VariantValue(const VariantValue&) = delete;
    VariantValue& operator=(const VariantValue&) = delete;
    VARIANT* Out() {
        VariantClear(&m_value);
        return &m_value;
    }
    const VARIANT& Get() const { return m_value; }

private:
    VARIANT m_value;
};

// COM for this thread while it lives.
class ComUse {
public:
    ComUse() : m_initialized(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComUse() {
        if (m_initialized)
            CoUninitialize();
    }
    ComUse(const ComUse&) = delete;
    ComUse& operator=(const ComUse&) = delete;

private:
    const bool m_initialized;
};

bool ReadRule(INetFwRule* source, FirewallRule& rule) {
    VARIANT_BOOL enabled = VARIANT_FALSE;
    NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_OUT;
    NET_FW_ACTION action = NET_FW_ACTION_BLOCK;
    long protocol = 0;
    long profiles = 0;
    OwnedString ports;
    OwnedString program;
    if (FAILED(source->get_Enabled(&enabled)) || FAILED(source->get_Direction(&direction)) ||
        FAILED(source->get_Action(&action)) || FAILED(source->get_Protocol(&protocol)) ||
        FAILED(source->get_Profiles(&profiles))) {
        return false;
    }
    // Either may be absent: any port, any program.
    source->get_LocalPorts(ports.Out());
    source->get_ApplicationName(program.Out());
    rule.enabled = enabled != VARIANT_FALSE;
    rule.inbound = direction == NET_FW_RULE_DIR_IN;
    rule.allow = action == NET_FW_ACTION_ALLOW;
    rule.protocol = static_cast<int>(protocol);
    rule.profiles = profiles;
    rule.localPorts = ports.Utf8();
    rule.program = program.Utf8();
    return true;
}

}  // namespace

bool ReadFirewallState(FirewallState& state) {
    ComUse com;
    ComReference<INetFwPolicy2> policy;
    if (FAILED(CoCreateInstance(CLSID_NetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_INetFwPolicy2, reinterpret_cast<void**>(policy.Out()))) ||
        !policy) {
        return false;
    }
    long current = 0;
    if (FAILED(policy->get_CurrentProfileTypes(&current)))
        return false;
    // Of the networks connected, the most closed profile is the one a phone may be on.
    state.profile = (current & kProfilePublic)    ? kProfilePublic
                    : (current & kProfileDomain)  ? kProfileDomain
                    : (current & kProfilePrivate) ? kProfilePrivate
                                                  : kProfilePublic;
    const NET_FW_PROFILE_TYPE2 profile = static_cast<NET_FW_PROFILE_TYPE2>(state.profile);
    VARIANT_BOOL enabled = VARIANT_TRUE;
    VARIANT_BOOL blockAll = VARIANT_FALSE;
    NET_FW_ACTION inbound = NET_FW_ACTION_BLOCK;
    if (FAILED(policy->get_FirewallEnabled(profile, &enabled)))
        return false;
    state.enabled = enabled != VARIANT_FALSE;
    if (!state.enabled)
        return true;
    if (FAILED(policy->get_BlockAllInboundTraffic(profile, &blockAll)) ||
        FAILED(policy->get_DefaultInboundAction(profile, &inbound))) {
        return false;
    }
    state.blockAllInbound = blockAll != VARIANT_FALSE;
    state.defaultAllowInbound = inbound == NET_FW_ACTION_ALLOW;

    ComReference<INetFwRules> rules;
    ComReference<IUnknown> enumerator;
    ComReference<IEnumVARIANT> each;
    if (FAILED(policy->get_Rules(rules.Out())) || !rules ||
        FAILED(rules->get__NewEnum(enumerator.Out())) || !enumerator ||
        FAILED(
            enumerator->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(each.Out())))) {
        return false;
    }
    for (int n = 0; n < kMostRules; ++n) {
        VariantValue item;
        ULONG fetched = 0;
        if (each->Next(1, item.Out(), &fetched) != S_OK || fetched != 1)
            return true;
        if (item.Get().vt != VT_DISPATCH || !item.Get().pdispVal)
            continue;
        ComReference<INetFwRule> source;
        FirewallRule rule;
        if (SUCCEEDED(item.Get().pdispVal->QueryInterface(
                IID_INetFwRule, reinterpret_cast<void**>(source.Out()))) &&
            source && ReadRule(source.operator->(), rule)) {
            state.rules.push_back(std::move(rule));
        }
    }
    return false;
}

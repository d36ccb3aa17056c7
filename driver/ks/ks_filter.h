// The kernel-streaming filter classes: CKsFilter opens a filter by its device interface path and
// lists its topology nodes (CKsNode); CKsAudFilter lists its pin factories as CKsAudPin objects and
// keeps those of its direction; CKsAudRenFilter (render: data flow in) and CKsAudCapFilter
// (capture: data flow out) choose that direction. A filter owns its nodes and pins.
#pragma once

#include "driver/ks/ks_irp_target.h"
#include "driver/ks/ks_list.h"
#include "driver/ks/ks_pin.h"

// One node of a filter's topology: its position in the node list and its type.
class CKsNode {
 public:
  CKsNode(ULONG nodeId, REFGUID type) : nodeId_(nodeId), type_(type) {}
  ULONG NodeId() const { return nodeId_; }
  const GUID& Type() const { return type_; }

 private:
  ULONG nodeId_;
  GUID type_;
};

class CKsFilter : public CKsIrpTarget {
 public:
  // Copies the names; result is negative when either does not fit (259 characters at most).
  CKsFilter(const char* friendlyName, const char* devicePath, HRESULT* result);

  const char* FriendlyName() const { return friendlyName_; }
  const char* DevicePath() const { return devicePath_; }

  // Opens the filter for reading and writing with overlapped I/O.
  HRESULT Instantiate();
  // Reads the topology's node list into Nodes().
  HRESULT EnumerateNodes();
  const KsList<CKsNode>& Nodes() const { return nodes_; }

 private:
  char friendlyName_[MAX_PATH]{};
  char devicePath_[MAX_PATH]{};
  KsList<CKsNode> nodes_;
};

class CKsAudFilter : public CKsFilter {
 public:
  using CKsFilter::CKsFilter;

  // One CKsAudPin per pin factory, in pin ID order; the pins of the filter's direction (data flow
  // of the direction, communication sink or both) are listed in DirectionPins(). A failure result
  // when the filter has none.
  HRESULT EnumeratePins();
  const KsList<CKsAudPin>& Pins() const { return pins_; }
  unsigned DirectionPinCount() const { return directionPinCount_; }
  CKsAudPin* DirectionPin(unsigned index) const { return directionPins_[index]; }

 protected:
  virtual KSPIN_DATAFLOW directionFlow() const = 0;

 private:
  KsList<CKsAudPin> pins_;
  CKsAudPin* directionPins_[64]{};  // not owned: pins of pins_
  unsigned directionPinCount_ = 0;
};

class CKsAudRenFilter : public CKsAudFilter {
 public:
  using CKsAudFilter::CKsAudFilter;

  unsigned RenderPinCount() const { return DirectionPinCount(); }
  CKsAudPin* RenderPin(unsigned index) const { return DirectionPin(index); }
  // The first render pin, in list order, for which IsFormatSupported holds; null when none does.
  CKsAudPin* FindViablePin(const WAVEFORMATEX& format, DWORD testFlags) const;

 protected:
  KSPIN_DATAFLOW directionFlow() const override { return KSPIN_DATAFLOW_IN; }
};

class CKsAudCapFilter : public CKsAudFilter {
 public:
  using CKsAudFilter::CKsAudFilter;

  unsigned CapturePinCount() const { return DirectionPinCount(); }
  CKsAudPin* CapturePin(unsigned index) const { return DirectionPin(index); }

 protected:
  KSPIN_DATAFLOW directionFlow() const override { return KSPIN_DATAFLOW_OUT; }
};

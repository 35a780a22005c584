// Inside the timeline only: moving records between the queue, MotionList and
// the free list while keeping the per-instance indexes in step.
#pragma once

#include "timeline/timeline.h"

// Takes the queue head off the queue and returns it, not yet recycled.
Event *take_queue_head();
// Puts e at the head of MotionList.
void push_motion(Motion *e);
// The motion on MotionList with this obj and kind, for the kinds that replace
// their predecessor (at most one such motion exists per obj and kind).
Motion *running_motion(ObjectInstance *obj, int kind);
// Returns a record that is on no list to EventFreeList.
void recycle_event(Event *e);
// Frees a name carrier made by make_name_carrier.
void release_name_carrier(ObjectInstance *carrier);

// Drops every queued or moving record whose obj2 is i.
void drop_obj2_records(ObjectInstance *i);
// Queued removals of definition d lose their definition (it is being released).
void forget_definition(ObjectType *d);

constexpr bool is_name_carrier_kind(int kind) {
  return kind == QZ_RemoveObjectEvent || kind == QZ_ControlEvent || (kind >= QZ_ScaleEvent && kind <= QZ_ScaleZEvent);
}
// Beams and lines between points or instances never replace each other.
constexpr bool replaces_running(int kind) {
  return kind <= QZ_CamPointEvent && kind != QZ_BeamEvent && kind != QZ_BeamXyzEvent && kind != QZ_DrawLineEvent;
}

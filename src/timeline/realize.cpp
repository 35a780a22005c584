// Realization of due events: motions move to MotionList, instant events act
// on the scene at once.
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/settings.h"
#include "scene/scene.h"
#include "text/text.h"
#include "timeline/records.h"
#include "platform/platform.h"

// ======================================================================
// Instant kinds
// ======================================================================

static void remove_instance(ObjectInstance *carrier) {
  auto *i = static_cast<ObjectInstance *>(hash_access(carrier->name, Objects_hashtable));
  // Names are unique, so the instance on ObjectList bearing the name is the one the table holds.
  if (i && scene_has_instance(i))
    QZ_Destroy_Object_From_TME_Lists(i);
  else
    printf("Warning: rmobj, no object instance %s exists.\n", carrier->name);
}

// Walks ObjectTypeList instead of asking Types_hashtable: the record compared
// may be one that was never defined, with no name the table could look up.
static bool is_defined(const ObjectType *d) {
  for (const ObjectType *t = ObjectTypeList; t; t = t->next)
    if (t == d) return true;
  return false;
}

static void remove_definition(ObjectType *d, double start) {
  // An earlier removal of the same definition released it and cleared d.
  if (!d) {
    printf("Warning: rmdef, no object type.\n");
    return;
  }
  if (QZverbose > 0) printf("Removing definition Id=%d @ T=%g\n", d->dlist, start);
  for (ObjectInstance *i = ObjectList, *next; i; i = next) {
    next = i->next;
    if (i->dlist != d->dlist) continue;
    QZ_Destroy_Object_From_TME_Lists(i);
    // Beams and attachments ending at i would otherwise read the freed record.
    drop_obj2_records(i);
    scene_release_instance(i);
  }
  if (!is_defined(d)) {
    printf("Warning: rmdef, no object type.\n");
    return;
  }
  glDeleteLists(static_cast<GLuint>(d->dlist), 1);
  forget_text_list(d->dlist);
  forget_definition(d);
  scene_release_type(d);
}

struct ScaleRule {
  int kind;
  bool x, y, z;        // which axes take the factor; the others get 1.0
  const char *error;   // message for a name no longer found
};
static const ScaleRule scale_rules[] = {
    {QZ_ScaleEvent, true, true, true, "Error1: Unknown object instance name '%s'\n"},
    {QZ_ScaleXEvent, true, false, false, "Error2: Unknown object instance name '%s'\n"},
    {QZ_ScaleYEvent, false, true, false, "Error3a: Unknown object instance name '%s'\n"},
    {QZ_ScaleZEvent, false, false, true, "Error4: Unknown object instance name '%s'\n"},
};

static void scale_instance(const Event *e) {
  const ScaleRule &rule = scale_rules[e->kind - QZ_ScaleEvent];
  if (QZverbose > 0) printf("Scaling to %f\n", e->p1);
  auto *i = static_cast<ObjectInstance *>(hash_access(e->obj->name, Objects_hashtable));
  if (!i) {
    printf(rule.error, e->obj->name);
    return;
  }
  i->scaled = 1;
  i->xscale = rule.x ? e->p1 : 1.0f;
  i->yscale = rule.y ? e->p1 : 1.0f;
  i->zscale = rule.z ? e->p1 : 1.0f;
}

// Rewrites the display and schedules its next tick one period on. A period
// that is not positive would make the next tick due again in this same frame
// for ever, so such a display is next refreshed in the following frame.
static void tick_time_display(const Event *e) {
  if (!QZ_Refresh_Time_Display(e->obj, e->p1, e->p2, e->p3, e->p4, e->p5, e->p6)) return;
  if (e->end < 0) platform_exit(1);
  double next = e->end, period = e->end - e->start;
  if (!(period > 0)) {
    next = std::nextafter(Tnow, HUGE_VAL);
    period = 0;
  } else if (next <= Tnow) {
    // Behind the clock (a late frame, a tiny period): refreshing once per
    // missed tick would show the same time over and over, and a period of
    // 1e-9 would do so millions of times in one frame; go to the next tick
    // after Tnow on the display's own grid.
    next = e->start + period * (std::floor((Tnow - e->start) / period) + 1);
    if (!(next > Tnow)) next = std::nextafter(Tnow, HUGE_VAL);
  }
  EnqueueEvent(next, next + period, e->obj, QZ_TimeDisplayEvent, e->p1, e->p2, e->p3, e->p4, e->p5, e->p6);
}

static void realize_instant(Event *e) {
  switch (e->kind) {
    case QZ_RemoveObjectEvent:
      remove_instance(e->obj);
      break;
    case QZ_RemoveDefinitionEvent:
      remove_definition(e->objtype, e->start);
      break;
    case QZ_ScaleEvent:
    case QZ_ScaleXEvent:
    case QZ_ScaleYEvent:
    case QZ_ScaleZEvent:
      scale_instance(e);
      break;
    case QZ_InstantiateEvent:
      scene_link_instance(e->obj);
      break;
    case QZ_ColourEvent: {
      const float rgba[4] = {e->p1, e->p2, e->p3, e->p4};
      scene_set_own_colour(e->obj, rgba);
      break;
    }
    case QZ_ColourOffEvent:
      scene_clear_own_colour(e->obj);
      break;
    case QZ_TimeDisplayEvent:
      tick_time_display(e);
      break;
    default:
      printf("\nPlease notify my author that there are other event kinds which are > QZ_CamPointEvent (%d)\n\n",
             e->kind);
  }
  // Scale events release their carrier too, or every one of them would leak it.
  if (is_name_carrier_kind(e->kind)) release_name_carrier(e->obj);
}

// ======================================================================
// Realization
// ======================================================================

void RealizeMotion() {
  Event *e = EventList;
  if (replaces_running(e->kind))
    if (Motion *old = running_motion(e->obj, e->kind)) DequeueMover(old);
  take_queue_head();
  if (e->kind <= QZ_CamPointEvent) {
    push_motion(e);
    return;
  }
  realize_instant(e);
  recycle_event(e);
}

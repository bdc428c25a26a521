/*
 * A vertical box with the card style that stacks children in an inner box spaced by
 * LawMetrics::cardSpacing and inset on all sides by the padding rounded to whole pixels;
 * non-expanding children keep their natural width at the left.
 */
#include "ui/components/LawCard.h"

#include <cmath>

#include "ui/theme/Theme.h"

namespace quorvel {

LawCard::LawCard(double padding)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      padding_(padding),
      content_(Gtk::Orientation::VERTICAL, static_cast<int>(LawMetrics::cardSpacing)) {
  add_css_class("law-card");
  set_hexpand(true);
  set_halign(Gtk::Align::FILL);
  const int m = static_cast<int>(std::lround(padding));
  content_.set_margin(m);
  content_.set_halign(Gtk::Align::FILL);
  append(content_);
}

void LawCard::addContent(Gtk::Widget& child) {
  // Only a child that neither expands nor chose an alignment other than FILL is moved to START; an
  // expanding one still fills.
  if (!child.get_hexpand() && child.get_halign() == Gtk::Align::FILL) child.set_halign(Gtk::Align::START);
  content_.append(child);
}

}  // namespace quorvel

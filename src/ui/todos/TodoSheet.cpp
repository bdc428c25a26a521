#include "ui/components/LawStyle.h"
#include "ui/todos/TodoSheet.h"

#include <gdkmm/display.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>

#include "base/Log.h"
#include "base/LogTags.h"
#include "base/MainQueue.h"
#include "features/calendar/ServiceClock.h"
#include "ui/components/HandCursor.h"
#include "ui/components/LawButtons.h"
#include "ui/components/WidgetHelpers.h"
#include "ui/floating/ToolWindowContent.h"
#include "ui/todos/TodoGlyphs.h"
#include "ui/windows/LockCurtain.h"

namespace quorvel {

namespace {

void installTodoSheetStyle() {
  addDisplayCssOnce("todo-sheet", todoSheetCss);
  addHighContrastCssOnce("todo-sheet", todoSheetHighContrastCss, 1);
}

// A glyph followed by a one-line label, as one chip.
Gtk::Box* glyphLabel(const char* symbol, const std::string& text, const char* cls) {
  // The glyph goes in first and the label last, which setChipText depends on because it finds the
  // label as the chip's last child.
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  box->add_css_class(cls);
  box->append(*makeSymbolGlyph(symbol, 10.5));
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->set_single_line_mode(true);
  l->set_ellipsize(Pango::EllipsizeMode::END);
  // Long client or proceeding names are cut at 24 characters with a trailing ellipsis, so one chip
  // cannot push the other off the row.
  l->set_max_width_chars(24);
  box->append(*l);
  return box;
}

// Gives the per-kind CSS class, "law-kind-" plus the kind's raw value, shared by the pills, card
// accents and day labels.
std::string kindClass(TodoKind kind) { return "law-kind-" + TodoKinds::rawValue(kind); }

void setKindClass(Gtk::Widget& w, TodoKind kind) {
  // Walks every kind and sets only the matching class, removing the others, so a recycled card
  // that moves to another kind drops its old accent class.
  for (TodoKind k : TodoKinds::allCases) setCssClass(w, kindClass(k).c_str(), k == kind);
}

}  // namespace

// One entry's card, built once and shown another entry as the list scrolls: the
// kind's accent, content, client and proceeding chips, the day and date, and for an
// entry with a proceeding the two buttons and the click on the card.
class TodoCard : public Gtk::Box, public ListRow {
 public:
  // The sheet is captured by reference in every handler below; each handler first checks
  // row_.list, so clicks on an unbound card do nothing.
  explicit TodoCard(TodoSheet& sheet)
      : Gtk::Box(Gtk::Orientation::HORIZONTAL, 12),
        middle_(Gtk::Orientation::VERTICAL, 5),
        meta_(Gtk::Orientation::HORIZONTAL, 8),
        trailing_(Gtk::Orientation::VERTICAL, 3),
        buttons_(Gtk::Orientation::HORIZONTAL, 6) {
    add_css_class("law-todo-card");
    // The list's margins and the gap between cards, as the column of cards had them.
    set_margin_start(14);
    set_margin_end(14);
    set_margin_top(4);
    set_margin_bottom(4);
    accent_.add_css_class("law-todo-accent");
    append(accent_);

    middle_.set_hexpand(true);
    middle_.set_valign(Gtk::Align::CENTER);
    middle_.set_margin_end(10);
    content_.add_css_class("law-todo-card-content");
    content_.set_xalign(0);
    content_.set_wrap(true);
    content_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    content_.set_lines(2);
    content_.set_ellipsize(Pango::EllipsizeMode::END);
    content_.set_max_width_chars(40);
    middle_.append(content_);
    client_ = glyphLabel("person.fill", "", "law-todo-card-client");
    proc_ = glyphLabel("folder.fill", "", "law-todo-card-proc");
    meta_.append(*client_);
    meta_.append(*proc_);
    middle_.append(meta_);
    append(middle_);

    trailing_.set_valign(Gtk::Align::CENTER);
    day_.add_css_class("law-todo-day");
    day_.set_halign(Gtk::Align::END);
    trailing_.append(day_);
    date_.add_css_class("law-todo-card-date");
    date_.set_halign(Gtk::Align::END);
    trailing_.append(date_);
    append(trailing_);

    buttons_.set_valign(Gtk::Align::CENTER);
    enter_ = makeLawSecondaryButton("进入程序 →", true);
    auto* enter = enter_;
    setTooltip(*enter, "在主窗口当前标签页打开");
    // Opens the bound entry in the main window's current tab; openProceeding returns early for an
    // entry without a proceeding path.
    enter->signal_clicked().connect([this, &sheet] {
      if (row_.list) sheet.openProceeding(row_.item(), false);
    });
    lawHandCursor(*enter);
    tab_ = makeLawSecondaryButton("+ 新标签", true);
    auto* tab = tab_;
    setTooltip(*tab, "在主窗口新建一个标签页打开，不覆盖当前页面");
    tab->signal_clicked().connect([this, &sheet] {
      if (row_.list) sheet.openProceeding(row_.item(), true);
    });
    lawHandCursor(*tab);
    buttons_.append(*enter);
    buttons_.append(*tab);
    append(buttons_);

    // A click on the card body opens the proceeding in place, like the "进入程序" button.
    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_PRIMARY);
    click->signal_released().connect([this, &sheet](int presses, double x, double y) {
      // The handler acts only on a single press, on a bound row whose entry has a procId, and when
      // the release lands inside the card, so a press dragged off the card opens nothing.
      if (presses == 1 && row_.list && row_.item().procId && contains(x, y)) sheet.openProceeding(row_.item(), false);
    });
    add_controller(click);
  }

  // Copying the row copies its shared list pointer, which keeps the entries alive while the card
  // shows them, even after a newer read replaces the index.
  void bind(const TodoSheet::Row& row) {
    row_ = row;
    const TodoItem& item = row_.item();
    setKindClass(accent_, row.kind);
    setKindClass(day_, row.kind);
    content_.set_text(todoContentText(item));
    // A chip is hidden when its field has no text, and the meta row is hidden when both chips are,
    // so an entry with neither takes no extra line.
    const bool client = todoHasText(item.client), proc = todoHasText(item.proc);
    setChipText(*client_, client ? *item.client : "");
    setChipText(*proc_, proc ? *item.proc : "");
    client_->set_visible(client);
    proc_->set_visible(proc);
    meta_.set_visible(client || proc);
    day_.set_text(item.dayText());
    date_.set_visible(todoHasText(item.date));
    // The date label is hidden unless the date has text, and value_or("") keeps it from holding
    // stale text from the previous binding.
    date_.set_text(item.date.value_or(""));
    // Only entries with a procId get the two buttons and the hand cursor, which matches the procId
    // check in the card's click handler.
    const bool openable = item.procId.has_value();
    buttons_.set_visible(openable);
    lawHandCursor(*this, openable);
    setAccessibleLabel(*this, todoContentText(item));
    // Said beside the same buttons of the other cards, each names its item.
    setAccessibleLabel(*enter_, "进入程序：" + todoContentText(item));
    setAccessibleLabel(*tab_, "在新标签打开：" + todoContentText(item));
  }
  // The list it showed is released, not kept alive past the next read.
  void unbind() { row_ = {}; }

 private:
  // The dynamic_cast yields null when the last child is not a label; the text is then left as it
  // is rather than failing.
  static void setChipText(Gtk::Box& chip, const std::string& text) {
    if (auto* l = dynamic_cast<Gtk::Label*>(chip.get_last_child())) l->set_text(text);
  }

  // An empty list pointer marks the card as unbound, and every click handler tests for it.
  TodoSheet::Row row_;
  Gtk::Box accent_;
  Gtk::Box middle_;
  Gtk::Label content_;
  Gtk::Box meta_;
  Gtk::Box* client_ = nullptr;
  Gtk::Box* proc_ = nullptr;
  Gtk::Box trailing_;
  Gtk::Label day_;
  Gtk::Label date_;
  Gtk::Box buttons_;
  Gtk::Button* enter_ = nullptr;
  Gtk::Button* tab_ = nullptr;
};

// built_ is keyed by the model's account owner, so the Built state read below follows the current
// account's session.
TodoSheet::TodoSheet(std::shared_ptr<BrowserModel> model, std::shared_ptr<WorkspaceViewState> view,
                     std::function<void()> onClose, Actions actions)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      model_(std::move(model)),
      view_(std::move(view)),
      onClose_(std::move(onClose)),
      actions_(std::move(actions)),
      built_(&model_->accountOwner()),
      header_(kTodoSheetTitle, todoSheetSubtitle(""), "checklist"),
      refreshLabel_(Gtk::Orientation::HORIZONTAL, 4),
      bar_(Gtk::Orientation::HORIZONTAL, 8),
      filterBox_(Gtk::Orientation::HORIZONTAL, 5),
      body_(Gtk::Orientation::VERTICAL, 0),
      states_(Gtk::Orientation::VERTICAL, 0),
      loadingBox_(Gtk::Orientation::VERTICAL, 10),
      emptyBox_(Gtk::Orientation::VERTICAL, 10),
      notice_(Gtk::Orientation::HORIZONTAL, 9) {
  installTodoSheetStyle();
  add_css_class("law-todo-sheet");
  // The sheet's minimum size is 720 by 440; the empty and loading states scroll on their own, so
  // they never raise it.
  set_size_request(720, 440);
  buildHeader();
  buildBar();
  auto* divider = Gtk::make_managed<Gtk::Box>();
  divider->add_css_class("law-hairline");
  append(*divider);
  buildBody();

  auto keys = Gtk::EventControllerKey::create();
  // In the capture phase the sheet sees Escape before the focused filter field does; returning
  // true stops it there, and other keys pass on.
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType) {
        if (keyval != GDK_KEY_Escape) return false;
        close();
        return true;
      },
      false);
  add_controller(keys);

  // Badge counts and failure changes only need a redraw; a new deadline list or a new category
  // must also rebuild the index.
  auto changed = [this] { sync(); };
  auto listsChanged = [this] {
    // Resetting Built clears both indexValid and cardsValid, so sync rebuilds the index, the row
    // keys and the shown rows.
    built_.get() = {};
    sync();
  };
  connections_.emplace_back(model_->account().deadlines.changed().connect(listsChanged));
  connections_.emplace_back(view_->todoKind.changed().connect(listsChanged));
  connections_.emplace_back(model_->account().badges.changed().connect(changed));
  connections_.emplace_back(model_->account().deadlineFailure.changed().connect(changed));
  connections_.emplace_back(model_->account().badgeFailure.changed().connect(changed));
  // The cards are redrawn from the next session, where nothing is built yet; a filter
  // typed under the last account goes with it (from no account nothing was shown).
  connections_.emplace_back(model_->accountOwner().changed().connect([this](const AccountChange& change) {
    // Setting the text fires the filter's changed handler, which invalidates the cards before the
    // sync below runs.
    if (!change.last.empty()) filter_.set_text("");
    sync();
  }));
  // Each time it is shown, the sheet reloads what it lists; shown across an account
  // change, it reads the next account's lists once its page is there.
  signal_map().connect([this] { refresh(); });
  // A hidden sheet skips the reload here; mapping the sheet refreshes it anyway.
  connections_.emplace_back(model_->accountPageReady().connect([this] {
    if (get_mapped()) refresh();
  }));
  // The first sync builds from whatever lists the model already holds, before any refresh
  // finishes.
  sync();
}

TodoSheet::~TodoSheet() = default;

void TodoSheet::buildHeader() {
  auto* trailing = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  trailing->set_valign(Gtk::Align::CENTER);

  // While loading, sync shows the spinner and hides the arrow glyph inside this button; both sit
  // in refreshLabel_.
  refreshButton_ = Gtk::make_managed<Gtk::Button>();
  LawSecondaryButtonStyle{true}.apply(*refreshButton_);
  refreshGlyph_ = makeSymbolGlyph("arrow.clockwise", 11);
  refreshSpinner_.set_size_request(11, 11);
  refreshSpinner_.set_visible(false);
  refreshLabel_.append(refreshSpinner_);
  refreshLabel_.append(*refreshGlyph_);
  refreshLabel_.append(*Gtk::make_managed<Gtk::Label>("刷新"));
  refreshButton_->set_child(refreshLabel_);
  setAccessibleLabel(*refreshButton_, "刷新");
  refreshButton_->signal_clicked().connect([this] { refresh(); });
  lawHandCursor(*refreshButton_);
  trailing->append(*refreshButton_);

  auto* calendarView = makeLawSecondaryButton("日历视图", true);
  // The main window is raised first when that action is set, then the active tab loads the
  // calendar path.
  calendarView->signal_clicked().connect([this] {
    if (actions_.showMainWindow) actions_.showMainWindow();
    model_->loadInActive("/calendar");
  });
  lawHandCursor(*calendarView);
  trailing->append(*calendarView);

  desktopButton_ = makeLawSecondaryButton("桌面日历", true);
  // Without a desktop-calendar action the button stays visible but insensitive, with a tooltip in
  // place of a handler.
  if (actions_.showDesktopCalendar) {
    desktopButton_->signal_clicked().connect([this] { actions_.showDesktopCalendar(); });
  } else {
    desktopButton_->set_sensitive(false);
    setTooltip(*desktopButton_, "桌面交互日历尚未在这个版本中提供");
  }
  lawHandCursor(*desktopButton_);
  trailing->append(*desktopButton_);

  closeButton_ = makeLawPrimaryButton("关闭", true);
  closeButton_->signal_clicked().connect([this] { close(); });
  lawHandCursor(*closeButton_);
  trailing->append(*closeButton_);

  header_.addTrailing(*trailing);
  append(header_);
}

void TodoSheet::buildBar() {
  bar_.add_css_class("law-todo-bar");
  for (TodoKind kind : TodoKinds::allCases) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->add_css_class("law-todo-pill");
    button->add_css_class(kindClass(kind));
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* dot = Gtk::make_managed<Gtk::Box>();
    dot->add_css_class("law-todo-pill-dot");
    dot->set_valign(Gtk::Align::CENTER);
    row->append(*dot);
    auto* title = classedLabel(TodoKinds::title(kind), "law-todo-pill-title");
    title->set_single_line_mode(true);
    row->append(*title);
    auto* count = classedLabel("0", "law-todo-pill-count");
    count->set_valign(Gtk::Align::CENTER);
    row->append(*count);
    button->set_child(*row);
    makeOption(*button, false);
    // Setting the view's category fires its changed signal, which rebuilds the lists in the
    // constructor's listsChanged handler.
    button->signal_clicked().connect([this, kind] { view_->todoKind.set(kind); });
    lawHandCursor(*button);
    bar_.append(*button);
    // pills_ is keyed by kind, which is how sync and the test accessors reach each pill's button
    // and count label.
    pills_[kind] = Pill{button, count};
  }
  auto* spacer = Gtk::make_managed<Gtk::Box>();
  spacer->set_hexpand(true);
  spacer->set_size_request(6, -1);
  bar_.append(*spacer);

  filterBox_.add_css_class("law-todo-filter");
  filterBox_.set_valign(Gtk::Align::CENTER);
  auto* magnifier = makeSymbolGlyph("magnifyingglass.plain", 11);
  magnifier->add_css_class("law-todo-muted-glyph");
  filterBox_.append(*magnifier);
  filter_.set_placeholder_text(kTodoFilterPlaceholder);
  makeSearchField(filter_, "筛选待办", kTodoFilterPlaceholder);
  filter_.set_size_request(140, -1);
  // A keystroke invalidates only the cards, keeping the index and its row keys, so the shown rows
  // are spliced rather than rebuilt.
  filter_.signal_changed().connect([this] {
    built_.get().cardsValid = false;
    sync();
  });
  filterBox_.append(filter_);
  auto* clearGlyph = makeSymbolGlyph("xmark.circle.fill", 11);
  clearGlyph->add_css_class("law-todo-muted-glyph");
  clear_.set_child(*clearGlyph);
  clear_.add_css_class("law-todo-clear");
  clear_.set_focus_on_click(false);
  setAccessibleLabel(clear_, "清除筛选");
  // Clearing sets empty text, which goes through the changed handler above like typed input.
  clear_.signal_clicked().connect([this] { filter_.set_text(""); });
  lawHandCursor(clear_);
  filterBox_.append(clear_);
  bar_.append(filterBox_);
  append(bar_);
}

// The body stacks the zone note, the failure notice, the card scroller and the states scroller;
// sync shows only those the current state needs.
void TodoSheet::buildBody() {
  body_.add_css_class("law-todo-body");
  body_.set_vexpand(true);

  loadingBox_.set_margin_top(80);
  loadingBox_.set_margin_bottom(80);
  loadingBox_.set_halign(Gtk::Align::CENTER);
  loadingSpinner_.set_size_request(24, 24);
  loadingBox_.append(loadingSpinner_);
  loadingBox_.append(*classedLabel(kTodoLoadingText, "law-todo-loading-text"));
  // The loading and empty states scroll in a window of their own (below the notice),
  // so their height never raises the sheet's minimum.
  states_.append(loadingBox_);

  // The service's times read otherwise than the machine's clock: said above the cards.
  zoneNote_.add_css_class("law-todo-zone-note");
  zoneNote_.set_xalign(1);
  zoneNote_.set_margin_start(14);
  zoneNote_.set_margin_end(14);
  zoneNote_.set_margin_top(8);
  body_.append(zoneNote_);

  // A failed refresh over the last good entries: what happened, and a retry.
  notice_.add_css_class("law-todo-notice");
  notice_.set_margin_start(14);
  notice_.set_margin_end(14);
  notice_.set_margin_top(12);
  auto* noticeGlyph = makeSymbolGlyph("exclamationmark.triangle.fill", 14);
  noticeGlyph->add_css_class("law-todo-notice-glyph");
  notice_.append(*noticeGlyph);
  auto* noticeTexts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
  noticeTexts->set_hexpand(true);
  noticeTitle_.add_css_class("law-todo-notice-title");
  noticeTitle_.set_xalign(0);
  noticeTitle_.set_wrap(true);
  noticeTexts->append(noticeTitle_);
  noticeHint_.set_text(kTodoStaleHint);
  noticeHint_.add_css_class("law-todo-notice-hint");
  noticeHint_.set_xalign(0);
  noticeTexts->append(noticeHint_);
  notice_.append(*noticeTexts);
  noticeRetry_ = makeLawSecondaryButton(kTodoRetryTitle, true);
  noticeRetry_->set_valign(Gtk::Align::CENTER);
  noticeRetry_->signal_clicked().connect([this] { refresh(); });
  lawHandCursor(*noticeRetry_);
  notice_.append(*noticeRetry_);
  body_.append(notice_);

  list_ = makeRowListView<Row, TodoCard>(rows_, [this] { return Gtk::make_managed<TodoCard>(*this); }, "law-todo-list");
  list_->set_margin_top(10);
  list_->set_margin_bottom(10);
  // Only the cards scroll, so the list knows which of them are on screen.
  scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller_.set_vexpand(true);
  scroller_.set_child(*list_);
  body_.append(scroller_);

  emptyBox_.set_margin_top(80);
  emptyBox_.set_margin_bottom(80);
  emptyBox_.set_halign(Gtk::Align::CENTER);
  emptyDisc_ = Gtk::make_managed<Gtk::Box>();
  emptyDisc_->add_css_class("law-todo-empty-disc");
  emptyDisc_->set_halign(Gtk::Align::CENTER);
  emptyDisc_->set_size_request(48, 48);
  emptyDisc_->set_hexpand(false);
  emptyDisc_->set_vexpand(false);
  // Nothing to do, no match, or a failure: one glyph each, never the seal for the last two.
  doneGlyph_ = makeSymbolGlyph("checkmark.seal.fill", 22);
  noMatchGlyph_ = makeSymbolGlyph("magnifyingglass.plain", 20);
  failedGlyph_ = makeSymbolGlyph("exclamationmark.triangle.fill", 22);
  // All three glyphs live in the one disc, and sync turns on at most one: done for empty,
  // magnifier for no match, warning for failed.
  for (auto* glyph : {doneGlyph_, noMatchGlyph_, failedGlyph_}) {
    glyph->set_hexpand(true);
    emptyDisc_->append(*glyph);
  }
  emptyBox_.append(*emptyDisc_);
  emptyTitle_.add_css_class("law-todo-empty-title");
  emptyTitle_.set_wrap(true);
  emptyTitle_.set_max_width_chars(48);
  emptyTitle_.set_justify(Gtk::Justification::CENTER);
  emptyBox_.append(emptyTitle_);
  emptyHint_.add_css_class("law-todo-empty-hint");
  emptyBox_.append(emptyHint_);
  emptyRetry_ = makeLawSecondaryButton(kTodoRetryTitle, true);
  emptyRetry_->set_halign(Gtk::Align::CENTER);
  emptyRetry_->signal_clicked().connect([this] { refresh(); });
  lawHandCursor(*emptyRetry_);
  emptyBox_.append(*emptyRetry_);
  states_.append(emptyBox_);
  statesScroll_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  statesScroll_.set_vexpand(true);
  statesScroll_.set_child(states_);
  body_.append(statesScroll_);
  append(body_);
}

void TodoSheet::refresh() {
  // A refresh while one is running is dropped, so repeated clicks or map events start no second
  // fetch.
  if (loading_) return;
  loading_ = true;
  sync();
  // The badge counts are refreshed first; only the deadline fetch's completion clears loading_.
  model_->reads().refreshBadges();
  model_->reads().fetchDeadlines([done = scope_.guard([this] {
                                    loading_ = false;
                                    sync();
                                  })] {
    // Queued, never inside the completion: the lists are published on a turn before it.
    postToMain(done);
  });
}

void TodoSheet::setFilterText(const std::string& text) { filter_.set_text(text); }

std::string TodoSheet::filterText() const { return filter_.get_text(); }

// Rebuilds only what is invalid: the index when the list or category changed, and the shown rows
// when the filter changed, then derives the state and sets every state widget from it.
void TodoSheet::sync() {
  const BadgeCounts& badges = model_->account().badges.get();
  const Deadlines& deadlines = model_->account().deadlines.get();
  const TodoKind kind = view_->todoKind.get();
  header_.subtitleLabel().set_text(todoSheetSubtitle(badges.updatedAt));

  // Each pill shows its own count, is labelled with its title and count for accessibility, and is
  // marked active and chosen only for the current kind.
  for (auto& [k, pill] : pills_) {
    const std::string count = todoPillText(deadlines, badges, k);
    pill.count->set_text(count);
    setAccessibleLabel(*pill.button, TodoKinds::title(k) + " " + count);
    setCssClass(*pill.button, "law-active", k == kind);
    setChosen(*pill.button, k == kind);
  }

  const std::string typed = filter_.get_text();
  clear_.set_visible(!typed.empty());
  Built& built = built_.get();
  // rowKeys is filled in index order, so rowKeys[i] is always the key of index item i, which
  // updateCards relies on.
  if (!built.indexValid) {
    built.index.reset(deadlines.list(kind));
    built.rowKeys.clear();
    built.rowKeys.reserve(built.index.size());
    for (const auto& item : built.index.items()) built.rowKeys.push_back(todoRowKey(item, kind));
    built.indexValid = true;
  }
  if (!built.cardsValid) {
    // shownPositions holds the index positions that match the filter text, e.g. {0, 3} when only
    // items 0 and 3 match.
    built.shownPositions = built.index.matching(typed);
    updateCards();
    built.cardsValid = true;
  }
  const AccountState& account = model_->account();
  const std::optional<std::string> failure =
      todoRefreshFailure(account.deadlineFailure.get(), account.badgeFailure.get());
  // The state depends on four inputs: loading, whether any entry is shown, whether filter text is
  // typed, and whether the deadline read failed.
  state_ = todoSheetState(loading_, !built.shownPositions.empty(), !typed.empty(), model_->account().deadlineFailure->has_value());
  loadingBox_.set_visible(state_ == TodoSheetState::loading);
  loadingSpinner_.set_spinning(state_ == TodoSheetState::loading);
  scroller_.set_visible(state_ == TodoSheetState::list);
  // The zone note is recomputed on each sync from the current time, and shown only over a
  // non-empty list.
  const std::string zoneNote = ServiceClock::zoneNote(std::chrono::system_clock::now());
  zoneNote_.set_text(zoneNote);
  zoneNote_.set_visible(state_ == TodoSheetState::list && !zoneNote.empty());
  const bool failedState = state_ == TodoSheetState::failed;
  emptyBox_.set_visible(state_ == TodoSheetState::empty || state_ == TodoSheetState::noMatch || failedState);
  // The states scroller covers every state except the list, loading included, so loading and empty
  // never share space with the cards.
  statesScroll_.set_visible(state_ != TodoSheetState::list);
  emptyTitle_.set_text(failedState ? *failure : todoEmptyTitle(kind, typed));
  emptyHint_.set_text(failedState ? todoFailedHint(kind, badges.loginRequired) : todoEmptyHint(badges.loginRequired, state_ == TodoSheetState::noMatch));
  doneGlyph_->set_visible(state_ == TodoSheetState::empty);
  noMatchGlyph_->set_visible(state_ == TodoSheetState::noMatch);
  failedGlyph_->set_visible(failedState);
  setCssClass(*emptyDisc_, "law-no-match", state_ == TodoSheetState::noMatch);
  setCssClass(*emptyDisc_, "law-failed", failedState);
  emptyRetry_->set_visible(failedState);
  emptyRetry_->set_sensitive(!loading_);
  // Over the last good entries (or a filter of them) the failure stands above them.
  notice_.set_visible(failure && !failedState && state_ != TodoSheetState::loading);
  if (failure) noticeTitle_.set_text(*failure);
  noticeRetry_->set_sensitive(!loading_);

  // While loading, the refresh and retry buttons are insensitive and the refresh spinner replaces
  // its glyph.
  refreshButton_->set_sensitive(!loading_);
  refreshSpinner_.set_visible(loading_);
  refreshSpinner_.set_spinning(loading_);
  refreshGlyph_->set_visible(!loading_);
}

void TodoSheet::updateCards() {
  const TodoKind kind = view_->todoKind.get();
  const Built& built = built_.get();
  std::vector<Row> rows;
  rows.reserve(built.shownPositions.size());
  // Every row shares the index's one list pointer and differs only in its position and kind; with
  // positions {0, 3} it makes two rows pointing at items 0 and 3.
  for (std::size_t at : built.shownPositions) rows.push_back(Row{built.index.sharedItems(), at, kind});
  // The keys are picked from rowKeys at the same positions, so the store can match old and new
  // rows by key and splice only the ones that changed.
  rows_.assign(rows, elementsAt(built.rowKeys, built.shownPositions));
}

void TodoSheet::openProceeding(const TodoItem& item, bool newTab) {
  // An entry without a proceeding path opens nothing and leaves the main window as it is.
  auto path = todoProceedingPath(item);
  if (!path) return;
  if (actions_.showMainWindow) actions_.showMainWindow();
  // A new tab gets the entry's title; otherwise the path replaces the page in the active tab.
  if (newTab) model_->newTab(*path, todoNewTabTitle(item));
  else model_->loadInActive(*path);
}

void TodoSheet::close() {
  // A caller's onClose_ takes precedence; otherwise the sheet hides its root window, and does
  // nothing if that root is not a Gtk::Window.
  if (onClose_) return onClose_();
  if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) hideWindow(*window);
}

void registerTodoSheet(ToolWindowContent& contents, std::shared_ptr<WorkspaceViewState> view,
                       TodoSheet::Actions actions) {
  contents.registerFactory(
      "todo", [view, actions](const std::shared_ptr<BrowserModel>& model, std::function<void()> close) {
        return Gtk::make_managed<TodoSheet>(model, view, std::move(close), actions);
      });
}

}  // namespace quorvel

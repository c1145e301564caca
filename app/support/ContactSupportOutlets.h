/*
 * Gives the wizard's controller and its view one shared set of strings for the window's controls.
 * The controller converts a name to QString and passes it to a ContactSupportView call, which
 * finds the control by it. The strings are lookup keys that the compiler cannot check against the
 * layout, so a changed value has to change on both sides. Being inline constexpr, they can be
 * included in several sources without duplicate definitions.
 */
#pragma once

// The outlet names of the contact-support window's controls.
namespace ContactSupportOutlets {

// Frame of the window.
inline constexpr char navigationView[] = "navigationView";
inline constexpr char navigationTitleField[] = "navigationTitleField";
inline constexpr char nextButton[] = "nextButton";
// Placed by the controller 97 points to the left of nextButton's left edge each time that button
// changes its title or width.
inline constexpr char previousButton[] = "previousButton";
// Starts at x 152 beside the spinning indicator, or at x 133 when the indicator is hidden.
inline constexpr char informationLabel[] = "informationLabel";
inline constexpr char indicator[] = "indicator";
inline constexpr char contactSupportVersionLabel[] = "contactSupportVersionLabel";

// Pages.
inline constexpr char contactTypeView[] = "contactTypeView";
// Serves two tasks: a new ticket shows it with the user-information block, gathering logs shows it
// without.
inline constexpr char profilerView[] = "profilerView";
inline constexpr char ticketsView[] = "ticketsView";
inline constexpr char updateTicketView[] = "updateTicketView";
inline constexpr char thankYouView[] = "thankYouView";

// Choice page.
inline constexpr char contactTypeChoiceMatrix[] = "contactTypeChoiceMatrix";  // rows 0, 1, 2
// Hidden or faded out for row 2 of the choice matrix, which needs no email address.
inline constexpr char zendeskEmailView[] = "zendeskEmailView";
inline constexpr char emailField[] = "emailField";
inline constexpr char emailLabel[] = "emailLabel";
inline constexpr char emailStatusLabel[] = "emailStatusLabel";
inline constexpr char verifiedImageView[] = "verifiedImageView";

// Description page.
inline constexpr char userInformationView[] = "userInformationView";  // the user-information block
inline constexpr char yourNameField[] = "yourNameField";
// The labels beside mandatory fields turn red when the check finds the field empty and go back to
// black once it is filled.
inline constexpr char yourNameLabel[] = "yourNameLabel";
inline constexpr char yourCompanyField[] = "yourCompanyField";
inline constexpr char yourCompanyLabel[] = "yourCompanyLabel";
inline constexpr char requesterType[] = "requesterType";  // pop-up
inline constexpr char requesterTypeLabel[] = "requesterTypeLabel";
// Shown with its label and star from requester index 2 up; while hidden, the check does not ask
// for it.
inline constexpr char endUserCompanyField[] = "endUserCompanyField";
inline constexpr char endUserCompanyStar[] = "endUserCompanyStar";
inline constexpr char endUserCompanyLabel[] = "endUserCompanyLabel";
inline constexpr char titleField[] = "titleField";
inline constexpr char titleLabel[] = "titleLabel";
inline constexpr char problemDescriptionTextView[] = "problemDescriptionTextView";
inline constexpr char problemDescriptionLabel[] = "problemDescriptionLabel";
inline constexpr char occuredPopUpButton[] = "occuredPopUpButton";
inline constexpr char occuredDatePicker[] = "occuredDatePicker";
inline constexpr char occuredStar[] = "occuredStar";
inline constexpr char occuredLabel[] = "occuredLabel";
inline constexpr char attachFileCheckBox[] = "attachFileCheckBox";
inline constexpr char filesAttachedExplanationButton[] = "filesAttachedExplanationButton";
inline constexpr char alreadySearchedInDBCheckBox[] = "alreadySearchedInDBCheckBox";
inline constexpr char agreeCheckBox[] = "agreeCheckBox";
inline constexpr char sendButton[] = "sendButton";
// Shared by the checks of the description page and of the reply page, so it shows the result of
// whichever ran last.
inline constexpr char missingInfosLabel[] = "missingInfosLabel";
inline constexpr char knowledgeBaseHyperLinkLabel[] = "knowledgeBaseHyperLinkLabel";
inline constexpr char documentsView[] = "documentsView";  // the documents-involved area
inline constexpr char documentTableView[] = "documentTableView";
inline constexpr char removeDocumentButton[] = "removeDocumentButton";

// Ticket list page.
inline constexpr char ticketListingTableView[] = "ticketListingTableView";  // columns "tickets", "selected"
inline constexpr char noTicketsFoundField[] = "noTicketsFoundField";
inline constexpr char listingIndicator[] = "listingIndicator";

// Reply page.
inline constexpr char updatingTicketTitle[] = "updatingTicketTitle";
inline constexpr char replyDescriptionTextView[] = "replyDescriptionTextView";
// The reply controls mirror those of the description page under their own names, since the pages
// have separate pop-ups and pickers.
inline constexpr char replyDescriptionLabel[] = "replyDescriptionLabel";
inline constexpr char occuredReplyPopUpButton[] = "occuredReplyPopUpButton";
inline constexpr char occuredDateReplyPicker[] = "occuredDateReplyPicker";
inline constexpr char occuredReplyStar[] = "occuredReplyStar";
inline constexpr char occuredReplyLabel[] = "occuredReplyLabel";
inline constexpr char attachFileReplyCheckBox[] = "attachFileReplyCheckBox";
inline constexpr char filesAttachedReplyExplanationButton[] = "filesAttachedReplyExplanationButton";

// Result page.
inline constexpr char thankYouTitleField[] = "thankYouTitleField";
inline constexpr char thankYouTextView[] = "thankYouTextView";

// Sheets and their controls.
inline constexpr char filesAttachedExplanationWindow[] = "filesAttachedExplanationWindow";
inline constexpr char uploadingFilesWindow[] = "uploadingFilesWindow";
inline constexpr char uploadingIndicator[] = "uploadingIndicator";
// One sheet for two steps, collecting logs and zipping them. It has to be ended for the first
// before it begins for the second.
inline constexpr char activityLogWindow[] = "activityLogWindow";
inline constexpr char activityLogTextField[] = "activityLogTextField";
inline constexpr char activityLogProgressIndicator[] = "activityLogProgressIndicator";

}  // namespace ContactSupportOutlets

// Dates as the store keeps them ("YYYY-MM-DD" and "YYYY-MM-DD HH:MM", which sort as text) and
// as replies show them ("dd/mm/yyyy", "dd/mm/yyyy hh:nn", and "d Mmm yyyy hh:nn" for graph
// points, which the gateway's free-text date reader takes in any locale).
#pragma once

#include <string>

#include "platform/rtl/datetime.h"

namespace results_server {

std::string StoreDate(rtl::TDateTime value);      // "YYYY-MM-DD"
std::string StoreDateTime(rtl::TDateTime value);  // "YYYY-MM-DD HH:MM"
std::string StoreStamp(rtl::TDateTime value);     // "YYYYMMDDHHNNSS", for access data

std::string ShownDate(const std::string& stored);       // "dd/mm/yyyy"; empty for a bad value
std::string ShownDateTime(const std::string& stored);   // "dd/mm/yyyy hh:nn"
std::string GraphPointDate(const std::string& stored);  // "d Mmm yyyy hh:nn"

// Reads "d/m/yyyy" or "d/m/yyyy h:nn" (a real calendar date) into the stored form; empty when
// the text is not such a date.
std::string StoredFromShownDate(const std::string& shown);
std::string StoredFromShownDateTime(const std::string& shown);

// Reads a stored date back; false for a text that is not one.
bool ReadStoreDate(const std::string& stored, rtl::TDateTime& value);

}  // namespace results_server

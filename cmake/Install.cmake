# Installation and packaging: filled in by the install work.

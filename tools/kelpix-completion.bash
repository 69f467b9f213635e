# bash completion for kelpix: keywords, options, file names and `release`.
#
# The build writes the lists below from the program's own tables (tools/make_completion.cpp):
# the catalogue's keywords, the leading options with their short forms and the names of their
# values, and the command words with the options of their own; nothing here names an option.
#
#   kelpix [OPTION]... IMAGE KEYWORD [FILE|release] ...     (/other takes an address first)
#   kelpix [OPTION]... KEYWORD [FILE|release] ...           (the image named by _last)
#   kelpix --check IMAGE [--json]      kelpix --extract IMAGE [DIR] [--only WHAT]... [--force]
#   kelpix --diff IMAGE1 IMAGE2 [--json]   (their options anywhere after the command word)
#
# @LISTS@

# Whether $1 is one of the words after it, ASCII letters compared without case (as kelpix
# compares keywords).
_kelpix_is_one_of() {
    local word=${1,,} candidate
    shift
    for candidate; do
        [[ $word == "${candidate,,}" ]] && return 0
    done
    return 1
}

# Adds to COMPREPLY the words after $1 that begin with $1, letter case ignored.
_kelpix_offer() {
    local cur=${1,,} word
    shift
    for word; do
        [[ ${word,,} == "$cur"* ]] && COMPREPLY+=("$word")
    done
}

# Adds the names of files (or, with `-d`, of folders) that begin with $1.
_kelpix_offer_files() {
    local kind=-f
    if [[ $1 == -d ]]; then
        kind=-d
        shift
    fi
    local name
    while IFS= read -r name; do
        COMPREPLY+=("$name")
    done < <(compgen "$kind" -- "$1")
    compopt -o filenames 2>/dev/null
}

# Sets `words` and `cword` from COMP_WORDS as the user typed them: bash splits "8000:0" and
# "--output=NEW" at the ":" and the "=", so pieces with no blank between them in the line are
# joined again.
_kelpix_words() {
    local rest=$COMP_LINE k token
    words=()
    cword=0
    for ((k = 0; k < ${#COMP_WORDS[@]}; k++)); do
        token=${COMP_WORDS[k]}
        if ((k > 0)) && [[ ! $rest =~ ^[[:space:]] ]]; then
            words[${#words[@]} - 1]+=$token
        else
            rest=${rest#"${rest%%[![:space:]]*}"}
            words+=("$token")
        fi
        rest=${rest#"$token"}
        ((k == COMP_CWORD)) && cword=$((${#words[@]} - 1))
    done
}

_kelpix() {
    local words cword
    _kelpix_words
    local cur=${words[cword]}
    # What bash replaces is its own last piece, so file names are completed from that piece.
    local fcur=${COMP_WORDS[COMP_CWORD]}
    [[ $fcur == [:=] ]] && fcur=
    COMPREPLY=()
    local i=1 word ended=

    # Leading options: each one, and the value of one that takes a value.
    while ((i < cword)); do
        word=${words[i]}
        if [[ $word == -- ]]; then
            ((i++))
            ended=1
            break
        fi
        if _kelpix_is_one_of "$word" "${_kelpix_valued_options[@]}"; then
            ((i += 2))
        elif _kelpix_is_one_of "$word" "${_kelpix_leading_options[@]}" || [[ $word == --*=* ]]; then
            ((i++))
        else
            break
        fi
    done
    if ((i > cword)) || [[ $cur == --*=* ]]; then
        # The word is the value of an option: a file name.
        _kelpix_offer_files "$fcur"
        return 0
    fi

    if ((i == cword)); then
        # The first word after the options: a leading option, a command word, a keyword (the
        # image then comes from _last) or the image; after "--", the image alone.
        if [[ -z $ended && $cur == -* ]]; then
            # A reading command takes no option before it.
            local commands=() command
            for command in "${_kelpix_commands[@]}"; do
                ((i > 1)) && _kelpix_is_one_of "$command" "${_kelpix_reading_commands[@]}" && continue
                commands+=("$command")
            done
            _kelpix_offer "$cur" "${_kelpix_leading_options[@]}" "${commands[@]}"
            return 0
        fi
        [[ $cur == /* && $cur != /*/* ]] && _kelpix_offer "$cur" "${_kelpix_keywords[@]}"
        _kelpix_offer_files "$fcur"
        return 0
    fi

    # A reading command: its image, then its own options and, for --extract, the folder.
    local first=${words[i]}
    if [[ $first == --repack ]]; then
        # --repack IMAGE, then the editing steps.
        ((i++))
        if ((i == cword)); then
            _kelpix_offer_files "$fcur"
            return 0
        fi
        first=${words[i]}
    elif _kelpix_is_one_of "$first" "${_kelpix_reading_commands[@]}"; then
        # Its own options anywhere after it, and its words (images, a folder) in order.
        local stem=_kelpix_${first#--} options valued names position=0 ended=
        options="${stem}_options[@]"
        valued="${stem}_valued[@]"
        names="${stem}_words[@]"
        options=("${!options}")
        valued=("${!valued}")
        names=("${!names}")
        for ((i++; i < cword; i++)); do
            word=${words[i]}
            if [[ -z $ended && $word == -- ]]; then
                ended=1
            elif [[ -z $ended ]] && _kelpix_is_one_of "$word" "${valued[@]}"; then
                ((i + 1 == cword)) && return 0  # its value: nothing to offer
                ((i++))
            elif [[ -z $ended && $word == --* ]]; then
                :
            else
                ((position++))
            fi
        done
        if [[ -z $ended && $cur == -* ]] || ((position >= ${#names[@]})); then
            # An option; or, once every word is there, only an option can follow.
            [[ -z $ended ]] && _kelpix_offer "$cur" "${options[@]}"
        elif [[ ${names[position]} == DIR ]]; then
            _kelpix_offer_files -d "$fcur"
        else
            _kelpix_offer_files "$fcur"
        fi
        return 0
    fi

    # The editing steps: the image (unless the first word is a keyword), then keywords, each
    # with a file, `release` or nothing; /other with its address first.
    _kelpix_is_one_of "$first" "${_kelpix_keywords[@]}" || ((i++))
    local expect=keyword step=0
    while ((i < cword)); do
        word=${words[i]}
        case $expect in
        address) expect=input ;;
        input)
            if _kelpix_is_one_of "$word" "${_kelpix_keywords[@]}"; then
                expect=keyword
                continue
            fi
            expect=keyword
            ;;
        keyword)
            if _kelpix_is_one_of "$word" "${_kelpix_address_keywords[@]}"; then
                expect=address
            elif _kelpix_is_one_of "$word" "${_kelpix_listing_keywords[@]}"; then
                # A listing as the first step ends the command line.
                ((step == 0)) && expect=end || expect=keyword
            else
                expect=input
            fi
            ((step++))
            ;;
        esac
        ((i++))
    done
    case $expect in
    address | end) ;;  # a load address (SSSS:O), or nothing more: nothing to offer
    input)
        _kelpix_offer "$cur" release
        [[ $cur == /* && $cur != /*/* ]] && _kelpix_offer "$cur" "${_kelpix_keywords[@]}"
        _kelpix_offer_files "$fcur"
        ;;
    keyword) _kelpix_offer "$cur" "${_kelpix_keywords[@]}" ;;
    esac
    return 0
}

complete -F _kelpix kelpix

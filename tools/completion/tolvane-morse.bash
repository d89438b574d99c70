# SPDX-License-Identifier: MIT
# bash completion for tolvane-morse. The options of each command are taken
# from its own --help, so they are always the installed tool's; the values
# of the options that take one of a few names are listed here.
_tolvane_morse() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} command=${COMP_WORDS[1]}
    if ((COMP_CWORD == 1)); then
        COMPREPLY=($(compgen -W "send listen decode skim practice help --help --version" -- "$cur"))
        return
    fi
    if [[ $command == help || $command == --help ]]; then
        ((COMP_CWORD == 2)) && COMPREPLY=($(compgen -W "send listen decode skim practice" -- "$cur"))
        return
    fi
    case $prev in
    --format)
        COMPREPLY=($(compgen -W "wav flac ogg mp3" -- "$cur"))
        return
        ;;
    --alphabet)
        COMPREPLY=($(compgen -W "latin cyrillic greek hebrew arabic wabun" -- "$cur"))
        return
        ;;
    --encoding)
        if [[ $command == send ]]; then # the text's encoding, as iconv names it
            COMPREPLY=($(compgen -W "$(iconv -l 2>/dev/null | tr -d ',/' | tr ' ' '\n')" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "u8 s8 s16 s16be u16 s24 s32 f32 f64" -- "$cur"))
        fi
        return
        ;;
    --bitrate) # an MP3's bitrates, in kbit/s
        COMPREPLY=($(compgen -W "8 16 24 32 40 48 56 64 80 96 112 128 160 192 224 256 320" -- "$cur"))
        return
        ;;
    --waterfall) # a picture: PNG files, and folders to find one in
        COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X '!*.png' -- "$cur"))
        return
        ;;
    --telnet | --listen) # a port, an address: nothing to offer
        return
        ;;
    -t | --threshold)
        [[ $command == decode ]] && COMPREPLY=($(compgen -W "auto" -- "$cur"))
        return
        ;;
    esac
    if [[ $cur == -* ]]; then
        local options
        options=$("${COMP_WORDS[0]}" "$command" --help 2>/dev/null | grep -oE -- '--[a-z][a-z-]*' | sort -u)
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _tolvane_morse tolvane-morse
